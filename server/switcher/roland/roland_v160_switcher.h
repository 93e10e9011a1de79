#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error_episode.h"
#include "core/logging.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/driver_events.h"
#include "switcher/roland/roland_v160_client.h"
#include "switcher/switcher.h"

namespace tavo::switcher::roland {

// The Roland V-160HD over its LAN control protocol. Besides the switcher's inputs it offers the four
// picture-in-picture keys as "key1" to "key4": putting a key on a bus selects its configured background input
// there and switches that key on and the others off. No overlays, recording or streaming. Cuts need the
// connection; what the switcher answers to a write is not waited for.
class RolandV160Switcher final : public TypedSwitcher<RolandV160Properties> {
 public:
  RolandV160Switcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io);
  ~RolandV160Switcher() override;

  // Switcher
  void close() override;
  // Opens the connection (the client's errors reach the caller, status DISCONNECTED), then waits up to
  // kLoginTimeout for the log-in's outcome: SwitcherIoError when the switcher refuses the password, and when the
  // log-in has not completed by then (the client is closed and the status DISCONNECTED).
  void connect() override;
  void disconnect() override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::ROLAND_V160; }
  std::vector<SwitcherInput> getKnownInputs() const override { return knownInputs(); }
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override { return {"Roland V160", -1}; }
  SwitcherRecordingState getRecordingState() const override { return SwitcherRecordingState::UNKNOWN; }
  SwitcherStreamingState getStreamingState() const override { return SwitcherStreamingState::UNKNOWN; }
  // std::invalid_argument for a key without a background input, then NotConnectedError unless CONNECTED. Waits up
  // to kAnswerTimeout for the switcher's answers to the cut's lines (RolandV160Client::carryOut's errors); a
  // failure that repeats is logged once, then counted, until a cut works again.
  void setLiveMode(const std::string& input, LiveMode mode) override;
  // UnsupportedCommandError, connected or not.
  void setRecording(bool) override;
  void setStreaming(bool) override;
  std::string_view typeName() const override { return "RolandV160Switcher"; }

  // The switcher answers a log-in within milliseconds, or half a second after asking to wait.
  static constexpr std::chrono::milliseconds kLoginTimeout{3000};
  // It answers each line of a command at once.
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};

 private:
  std::shared_ptr<RolandV160Client> currentClient() const;
  std::shared_ptr<RolandV160Client> requireClient() const;
  void handle(std::uint64_t generation, const RolandEvent& event);
  void liveModeNormal(const std::string& input, LiveMode mode);
  void liveModePnP(int keyIndex, LiveMode mode);
  void carryOut(const std::vector<RolandV160Client::CommandLine>& lines);

  SwitcherIo& io_;
  mutable std::mutex mutex_;  // the client, its generation and what it has reported of its log-in
  std::condition_variable loginEnded_;
  std::shared_ptr<RolandV160Client> client_;
  std::uint64_t generation_ = 0;
  bool statusReported_ = false;
  std::optional<ConnectionStatus> loginOutcome_;  // CONNECTED, or the status of a refused log-in
  core::Logger logger_{"tavo.switcher.roland"};
  core::ErrorEpisode commandFailures_{logger_, "", core::ErrorEpisode::Level::WARN};
  DriverEvents events_{"roland-events"};  // last: joined before the fields it uses go
};

void registerRolandV160Switcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher::roland
