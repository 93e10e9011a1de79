#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error_episode.h"
#include "core/logging.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/driver_events.h"
#include "switcher/switcher.h"
#include "switcher/switcher_transition.h"
#include "switcher/vmix/vmix_state_parser.h"
#include "switcher/vmix/vmix_tcp_client.h"

namespace tavo::switcher::vmix {

// vMix over its TCP API. After connecting it subscribes to tally and activator events and asks for the XML
// state; each tally event asks again, and each state refreshes inputs, programme and preview of the configured
// mix, overlay channels, transition buttons and the recording and streaming flags. Replies are handled one at a
// time in arrival order on the driver's own event thread. A cut, preview, transition, recording or streaming
// command waits for vMix's FUNCTION reply on the caller's thread, so that a refusal reaches the caller; the
// framer's functions do not wait; when a reply does not come in time the state is asked for at once, since its
// reply is what sorts the later replies out. A failure that repeats (a retried cut vMix refuses) is logged once, then
// counted, until a command works again.
class VMixSwitcher final : public TypedSwitcher<VMixProperties>, public SwitcherTransition {
 public:
  struct OverlayState {
    bool active = false;
    std::optional<std::int32_t> inputIndex;  // only while active

    bool operator==(const OverlayState&) const = default;
    std::string toString() const;
  };

  VMixSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io,
               std::chrono::milliseconds functionReplyTimeout = kFunctionReplyTimeout);
  ~VMixSwitcher() override;

  // Switcher
  void close() override { disconnect(); }
  void connect() override;
  void disconnect() override;
  std::vector<std::string> getAvailableOverlays() const override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::V_MIX; }
  std::vector<SwitcherInput> getKnownInputs() const override;
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override { return {"vMix", -1}; }
  SwitcherRecordingState getRecordingState() const override;
  SwitcherStreamingState getStreamingState() const override;
  bool isAnyOverlayActive() const override;
  void requireConnected() const override;
  void setLiveMode(const std::string& input, LiveMode mode) override;
  void setRecording(bool on) override;
  void setStreaming(bool on) override;
  std::string_view typeName() const override { return "VMixSwitcher"; }

  // SwitcherTransition: fires the configured transition button, or cuts preview to programme without one.
  void triggerTransition() override;
  // Sends any function without waiting for its reply, for the framer's pan and layer calls.
  void runFunction(const VMixFunction& function);

  // A command fails when vMix answers FUNCTION ER (SwitcherIoError with vMix's text), or does not answer within
  // this or answers a later request first (SwitcherTimeoutError: it may still have carried the command out);
  // vMix answers at once on a working connection.
  static constexpr std::chrono::milliseconds kFunctionReplyTimeout{1000};
  static constexpr std::chrono::seconds kStatePollInterval{30};
  static constexpr std::chrono::milliseconds kOverlayRequestDelay{100};

 private:
  // The connection of one connect(); replies of an earlier one are recognised by their generation and dropped.
  struct Connection {
    std::uint64_t generation = 0;
    std::shared_ptr<VMixTcpClient> client;
    std::shared_ptr<runtime::TaskHandle> poll;
  };

  // Closes the connection and forgets the live state; with a generation, only that connection's. False when
  // another connection is current.
  bool endConnection(std::optional<std::uint64_t> generation);
  std::shared_ptr<VMixTcpClient> currentClient() const;
  std::shared_ptr<VMixTcpClient> requireClient();
  void send(const std::string& line);
  void sendFunction(const VMixFunction& function);
  // Sends `function` and waits for vMix's reply to it.
  void carryOut(const VMixFunction& function);
  void awaitReply(VMixTcpClient& client, std::future<VMixResponse> reply, const std::string& functionName);
  spdlog::level::level_enum commandLineLevel() const;
  // Starts or stops recording or streaming, then asks for the state that shows it.
  void setOutput(const std::string& functionName);
  void onResponse(std::uint64_t generation, const VMixResponse& reply);
  void onEnd(std::uint64_t generation);
  void handleStateReply(const VMixResponse& reply);
  // True when the text changed an overlay's state.
  bool updateOverlayState(const VMixResponse& reply);
  void removeUnavailableRelevantOverlays(const std::vector<std::int32_t>& available);
  void requestRelevantOverlayStates(const std::vector<std::int32_t>& available);
  void programChange(const std::string& input);

  SwitcherIo& io_;
  const std::chrono::milliseconds functionReplyTimeout_;
  mutable std::mutex mutex_;  // the connection and every state field below
  Connection connection_;
  std::uint64_t generations_ = 0;
  std::vector<std::string> programInputs_;
  std::vector<std::string> previewInputs_;
  std::vector<SwitcherInput> knownInputs_;
  std::string inputsFrom_;  // the address of the mixer they were read from
  std::vector<std::int32_t> availableOverlays_;
  std::map<std::int32_t, VMixTransitionDefinition> transitions_;
  std::map<std::string, OverlayState> overlayStates_;
  std::set<std::int32_t> requestedOverlays_;
  bool recording_ = false;
  bool streaming_ = false;
  core::Logger logger_{"tavo.switcher.vmix"};
  core::ErrorEpisode commandFailures_{logger_, "", core::ErrorEpisode::Level::WARN};
  DriverEvents events_{"vmix-events"};  // last: its thread is joined before the fields it uses go
};

void registerVMixSwitcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher::vmix
