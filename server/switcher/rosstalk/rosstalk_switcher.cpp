#include "switcher/rosstalk/rosstalk_switcher.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "switcher/latin1.h"
#include "switcher/switcher_errors.h"
#include "switcher/tcp_connect.h"

namespace tavo::switcher {

namespace {

// Writes all of `bytes` to a non-blocking socket within `limit`: timed_out when the peer took too little in time.
boost::system::error_code writeWithin(boost::asio::ip::tcp::socket& socket, std::string_view bytes,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  boost::system::error_code error;
  while (!bytes.empty()) {
    auto written = socket.write_some(boost::asio::buffer(bytes.data(), bytes.size()), error);
    bytes.remove_prefix(written);
    if (!error) continue;
    if (error != boost::asio::error::would_block && error != boost::asio::error::try_again) return error;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return boost::asio::error::timed_out;
    pollfd ready{socket.native_handle(), POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return {errno, boost::system::system_category()};
    }
  }
  return {};
}

// How far the switcher's side of the connection has gone, as seen without writing.
enum class PeerEnd { OPEN, SENT_ALL, GONE };  // SENT_ALL: it closed, or only stopped sending and still reads

PeerEnd peerEnd(boost::asio::ip::tcp::socket& socket) {
  // Nothing the switcher says is used; reading it is what shows the end of its stream.
  std::array<char, 4096> dropped{};
  for (int reads = 0; reads < 16; ++reads) {
    auto got = ::recv(socket.native_handle(), dropped.data(), dropped.size(), MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return PeerEnd::SENT_ALL;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? PeerEnd::OPEN : PeerEnd::GONE;
  }
  return PeerEnd::OPEN;
}

// After a line to a switcher that has stopped sending: a closed one answers it with a reset within a round trip,
// one that only half-closed takes it. The reset's error, or none.
boost::system::error_code resetWithin(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds limit) {
  pollfd ready{socket.native_handle(), 0, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0 || (ready.revents & (POLLERR | POLLHUP)) == 0) {
    return {};
  }
  return boost::asio::error::connection_reset;
}

}  // namespace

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
    auto socket = std::make_shared<Socket>(connectTcp(io_, props->ip, props->port, kConnectTimeout));
    // Writes wait with a time limit of their own (writeWithin).
    socket->non_blocking(true);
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
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(mutex_);
    if (!socket_) return;
    socket = std::move(socket_);
    programInput_.reset();
    previewInput_.reset();
  }
  setConnectionStatus(ConnectionStatus::DISCONNECTED);
  hangUp(*socket);
}

void RossTalkSwitcher::hangUp(Socket& socket) {
  // A line still waiting on another thread wakes and fails; closing is left to the last holder, so the
  // descriptor cannot be reused under that writer.
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_both, ignored);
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
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(mutex_);
    if (!socket_) throw NotConnectedError("Not connected (client was null)");
    socket = socket_;
  }
  boost::system::error_code error;
  {
    std::lock_guard writing(writeMutex_);
    // A closed switcher would take the first line into the kernel's buffer and drop it there.
    auto end = peerEnd(*socket);
    if (end == PeerEnd::GONE) {
      error = boost::asio::error::connection_reset;
    } else {
      error = writeWithin(*socket, line, kWriteTimeout);
      if (!error && end == PeerEnd::SENT_ALL) error = resetWithin(*socket, kClosedPeerWait);
    }
  }
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    current = socket_ == socket;
    if (error && current) {
      // A dropped connection is seen only here; the browser must not keep showing it connected.
      socket_.reset();
      programInput_.reset();
      previewInput_.reset();
    } else if (!error && current) {
      (mode == LiveMode::PROGRAM ? programInput_ : previewInput_) = input;
    }
  }
  if (!error) {
    pushUpdate();
    return;
  }
  auto failure = error == boost::asio::error::timed_out
                     ? "the switcher did not take the line within " + std::to_string(kWriteTimeout.count()) + " ms"
                 : error == boost::asio::error::connection_reset ? std::string("the switcher closed the connection")
                                                                 : error.message();
  logger_.error("Failed to send command: %s", failure);
  hangUp(*socket);
  if (current) setConnectionStatus(ConnectionStatus::DISCONNECTED);
  pushUpdate();
  // The line never reached the switcher: the caller meets the mixer disconnected, as the next command would.
  throw NotConnectedError("Failed to send command: " + failure);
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
