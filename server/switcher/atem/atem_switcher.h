#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/logging.h"
#include "switcher/atem/atem_controller.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/switcher.h"

namespace tavo::switcher {

// Blackmagic ATEM mixers, driven through their companion program: each connect starts a companion, whose events
// this driver folds into its picture of one M/E block (status, programme and preview, inputs, keyers on air,
// model, recording and streaming). Upstream keyers are offered as pseudo-inputs "K0", "K1" ... so a
// picture-in-picture shot can be cut like a source. Events are handled one at a time on the switcher I/O thread;
// readers on other threads get copies taken under the driver's lock.
class AtemSwitcher final : public TypedSwitcher<AtemProperties>, public std::enable_shared_from_this<AtemSwitcher> {
 public:
  // `locate` finds the companion for each connect; the default follows the launch mode and runtime folder.
  using Locator = std::function<atem::CompanionLocation()>;
  AtemSwitcher(runtime::ScheduledExecutor& executor, bool devMode, std::string runtimeFolder, SwitcherIo& io,
               Locator locate = nullptr);
  ~AtemSwitcher() override;

  // Switcher
  void close() override;
  void connect() override;
  void disconnect() override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::ATEM; }
  std::vector<SwitcherInput> getKnownInputs() const override;
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override;
  SwitcherRecordingState getRecordingState() const override;
  SwitcherStreamingState getStreamingState() const override;
  void setLiveMode(const std::string& input, LiveMode mode) override;
  void setRecording(bool on) override;
  void setStreaming(bool on) override;
  std::string_view typeName() const override { return "AtemSwitcher"; }

  // Folds one companion event into the picture; public for tests that script events.
  void handleSwitcherEvent(const atem::AtemEvent& event);

 private:
  // Folds one event under the lock: whether the picture changed, and whether the initial requests are due.
  bool apply(const atem::AtemEvent& event, bool& requestState) TAVO_REQUIRES(mutex_);
  bool applyConnection(ConnectionStatus status, bool& requestState) TAVO_REQUIRES(mutex_);
  bool applyTally(const atem::TallyEvent& event, std::int32_t meIndex) TAVO_REQUIRES(mutex_);
  bool applyModel(const atem::ModelInfoEvent& event) TAVO_REQUIRES(mutex_);
  void requestInitialState(const std::shared_ptr<atem::AtemController>& controller);
  void onEvent(std::uint64_t generation, const atem::AtemEvent& event);
  void onEnd(std::uint64_t generation, std::exception_ptr failure);
  std::shared_ptr<atem::AtemController> requireController() const;
  void deactivateConfiguredKeyers(atem::AtemController& controller, const AtemProperties& properties);
  void handleKeyerLiveModeChange(atem::AtemController& controller, const std::string& input, LiveMode mode);

  const std::string runtimeFolder_;
  SwitcherIo& io_;
  Locator locate_;

  mutable core::Mutex mutex_;
  std::shared_ptr<atem::AtemController> controller_ TAVO_GUARDED_BY(mutex_);
  std::uint64_t generation_ TAVO_GUARDED_BY(mutex_) = 0;  // counts connections, so a stale companion is ignored
  std::vector<SwitcherInput> availableInputs_ TAVO_GUARDED_BY(mutex_);
  std::vector<std::string> programInputs_ TAVO_GUARDED_BY(mutex_);
  std::vector<std::string> previewInputs_ TAVO_GUARDED_BY(mutex_);
  std::map<std::int32_t, bool> keyerOnAir_ TAVO_GUARDED_BY(mutex_);
  ModelInfo modelInfo_ TAVO_GUARDED_BY(mutex_){"", -1};
  SwitcherRecordingState recordingState_ TAVO_GUARDED_BY(mutex_) = SwitcherRecordingState::UNKNOWN;
  SwitcherStreamingState streamingState_ TAVO_GUARDED_BY(mutex_) = SwitcherStreamingState::UNKNOWN;
  core::Logger logger_{"tavo.switcher.atem"};
};

void registerAtemSwitcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher
