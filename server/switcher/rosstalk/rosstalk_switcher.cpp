#include "switcher/rosstalk/rosstalk_switcher.h"

#include <boost/asio/write.hpp>
#include <stdexcept>

#include "switcher/latin1.h"
#include "switcher/switcher_errors.h"
#include "switcher/tcp_connect.h"

namespace tavo::switcher {

std::string rossTalkCrosspoint(MENumber me, LiveMode mode, const std::string& input) {
  return "XPT ME:" + std::string(rossTalkText(me)) + (mode == LiveMode::PROGRAM ? ":PGM:" : ":PST:") + input;
}

RossTalkSwitcher::RossTalkSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io)
    : TypedSwitcher(executor, devMode), io_(io) {}

RossTalkSwitcher::~RossTalkSwitcher() {
  disconnect();
}

void RossTalkSwitcher::connect() {
  disconnect();  // a second connect never leaves the first connection open
  auto props = properties();
  setConnectionStatus(ConnectionStatus::RECONNECT);
  pushUpdate();
  try {
    auto socket =
        std::make_unique<boost::asio::ip::tcp::socket>(connectTcp(io_, props->ip, props->port, kConnectTimeout));
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
  } catch (...) {
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw;
  }
  setConnectionStatus(ConnectionStatus::CONNECTED);
  pushUpdate();
}

void RossTalkSwitcher::disconnect() {
  std::unique_ptr<boost::asio::ip::tcp::socket> socket;
  {
    std::lock_guard lock(mutex_);
    if (!socket_) return;
    socket = std::move(socket_);
    programInput_.reset();
    previewInput_.reset();
  }
  setConnectionStatus(ConnectionStatus::DISCONNECTED);
  boost::system::error_code ignored;
  socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket->close(ignored);
}

void RossTalkSwitcher::requireConnected() const {
  Switcher::requireConnected();
  std::lock_guard lock(mutex_);
  if (!socket_) throw NotConnectedError("Not connected (client was null)");
}

std::vector<std::string> RossTalkSwitcher::getLiveInputs(LiveMode mode) const {
  std::lock_guard lock(mutex_);
  const auto& input = mode == LiveMode::PROGRAM ? programInput_ : previewInput_;
  if (!input) return {};
  return {*input};
}

void RossTalkSwitcher::setLiveMode(const std::string& input, LiveMode mode) {
  requireLineSafeId(input);
  requireConnected();
  auto line = toLatin1(rossTalkCrosspoint(properties()->me, mode, input)) + "\r\n";
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    if (!socket_) throw NotConnectedError("Not connected (client was null)");
    boost::system::error_code error;
    boost::asio::write(*socket_, boost::asio::buffer(line), error);
    if (error) {
      failure = error.message();
      logger_.error("Failed to send command: %s", *failure);
      // A dropped connection is seen only here; the browser must not keep showing it connected.
      boost::system::error_code ignored;
      socket_->close(ignored);
      socket_.reset();
      programInput_.reset();
      previewInput_.reset();
    } else {
      (mode == LiveMode::PROGRAM ? programInput_ : previewInput_) = input;
    }
  }
  if (failure) setConnectionStatus(ConnectionStatus::DISCONNECTED);
  pushUpdate();
  // The line never reached the switcher: the caller meets the mixer disconnected, as the next command would.
  if (failure) throw NotConnectedError("Failed to send command: " + *failure);
}

void RossTalkSwitcher::setRecording(bool) {
  throw UnsupportedCommandError::of("recording");
}

void RossTalkSwitcher::setStreaming(bool) {
  throw UnsupportedCommandError::of("streaming");
}

void registerRossTalkSwitcher(RegisteredSwitcherFactory& factory) {
  factory.registerDriver(SwitcherDriver::ROSS_TALK, [](const SwitcherContext& context) {
    return std::make_shared<RossTalkSwitcher>(context.executor, context.devMode, context.io);
  });
}

}  // namespace tavo::switcher
