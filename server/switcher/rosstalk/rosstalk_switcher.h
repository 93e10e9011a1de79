#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/switcher.h"

namespace tavo::switcher {

// The crosspoint line that puts `input` on a bus of one bank: "XPT ME:3:PGM:4". The model never changes it.
std::string rossTalkCrosspoint(MENumber me, LiveMode mode, const std::string& input);

// Ross switchers (Carbonite, Graphite, Acuity, Vision, openGear, Ultrix) over RossTalk: one TCP connection on
// which a cut is one crosspoint line. Nothing is read back, so the live inputs are what this driver last cut
// and the switcher's inputs are unknown. Commands block their caller until the line is handed to the socket, at
// most kWriteTimeout, one line at a time; a line the socket does not take in that time (a switcher that stopped
// reading) or at all ends the connection and fails the command, as does a switcher that closed its end (seen before
// a line is written, or by the reset the line gets back). The state is never locked while a line waits.
// No recording or streaming.
class RossTalkSwitcher final : public TypedSwitcher<RossTalkProperties> {
 public:
  RossTalkSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io);
  ~RossTalkSwitcher() override;

  // Switcher
  void close() override { disconnect(); }
  void connect() override;
  void disconnect() override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::ROSS_TALK; }
  std::vector<SwitcherInput> getKnownInputs() const override { return {}; }
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override { return {"Unknown", -1}; }
  SwitcherRecordingState getRecordingState() const override { return SwitcherRecordingState::UNKNOWN; }
  SwitcherStreamingState getStreamingState() const override { return SwitcherStreamingState::UNKNOWN; }
  void requireConnected() const override;
  void setLiveMode(const std::string& input, LiveMode mode) override;
  // UnsupportedCommandError, connected or not.
  void setRecording(bool) override;
  void setStreaming(bool) override;
  std::string_view typeName() const override { return "RossTalkSwitcher"; }

  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};
  // How long a line to a switcher that has stopped sending waits for the reset that says it closed.
  static constexpr std::chrono::milliseconds kClosedPeerWait{200};

 private:
  using Socket = boost::asio::ip::tcp::socket;
  // Ends `socket`'s connection; the descriptor closes once no writer holds it.
  static void hangUp(Socket& socket);

  SwitcherIo& io_;
  std::mutex writeMutex_;     // one line at a time on the connection
  mutable std::mutex mutex_;  // the fields below; never held while a line waits
  std::shared_ptr<Socket> socket_;
  std::optional<std::string> programInput_;
  std::optional<std::string> previewInput_;
  core::Logger logger_{"tavo.switcher.rosstalk"};
};

void registerRossTalkSwitcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher
