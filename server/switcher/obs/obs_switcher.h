#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error_episode.h"
#include "core/logging.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/driver_events.h"
#include "switcher/obs/obs_websocket.h"
#include "switcher/switcher.h"

namespace tavo::switcher::obs {

SwitcherRecordingState mapOutputStateToRecording(const std::string& outputState);
SwitcherStreamingState mapOutputStateToStreaming(const std::string& outputState);

// OBS Studio over obs-websocket 5: every scene is an input named by its scene name, programme is the current
// programme scene, preview the preview scene while studio mode is on; recording and streaming are OBS's
// outputs. The picture is read on connect and kept current from OBS's events, which are handled one at a time
// in arrival order on the driver's own thread (they send requests and wait for the answers).
class OBSSwitcher final : public TypedSwitcher<OBSProperties> {
 public:
  OBSSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io);
  OBSSwitcher(std::shared_ptr<OBSWebsocket> client, runtime::ScheduledExecutor& executor, bool devMode);
  ~OBSSwitcher() override;

  // Switcher
  void close() override;
  // Waits at most kIdentifyTimeout for OBS to accept the client, then reads the picture.
  void connect() override;
  void disconnect() override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::OBS; }
  std::vector<SwitcherInput> getKnownInputs() const override;
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override { return {"OBS", 0}; }
  SwitcherRecordingState getRecordingState() const override;
  SwitcherStreamingState getStreamingState() const override;
  void init() override;
  // A failure is logged, once while it repeats, and raised; a refusal without the request id that differs at
  // each try.
  void setLiveMode(const std::string& descriptor, LiveMode mode) override;
  void setRecording(bool on) override;
  void setStreaming(bool on) override;
  std::string_view typeName() const override { return "OBSSwitcher"; }

  static constexpr std::chrono::seconds kIdentifyTimeout{10};

 private:
  nlohmann::json requestData(const std::string& requestType);
  void handleEvent(const std::string& eventType, const nlohmann::json& eventData);
  void refreshScenes();
  void refreshProgramScene();
  void refreshPreviewScene();
  void refreshRecordStatus();
  void refreshStreamStatus();
  bool isStudioModeDisabled();
  template <typename State>
  State outputStatus(const std::string& requestType, State (*map)(const std::string&), State active, State inactive);
  void setOutput(bool on, const char* start, const char* stop, void (OBSSwitcher::*refresh)(), const char* name);
  // In a catch block: logs the failure of a command, once while it repeats, and throws it on.
  [[noreturn]] void commandFailed(const std::string& what);

  std::shared_ptr<OBSWebsocket> client_;
  mutable std::mutex mutex_;  // the picture below
  std::vector<SwitcherInput> knownInputs_;
  std::optional<std::string> programScene_;
  std::optional<std::string> previewScene_;
  SwitcherRecordingState recordingState_ = SwitcherRecordingState::UNKNOWN;
  SwitcherStreamingState streamingState_ = SwitcherStreamingState::UNKNOWN;
  core::Logger logger_{"tavo.switcher.obs"};
  core::ErrorEpisode commandFailures_{logger_, "", core::ErrorEpisode::Level::WARN};
  DriverEvents events_{"obs-events"};  // last: joined before the fields it uses go
};

void registerOBSSwitcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher::obs
