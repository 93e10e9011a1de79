/*
 * Listens on the loopback interface and runs one accept thread plus one thread per accepted
 * connection, which reads bytes into a buffer and hands them to the subclass's consume(). The
 * protocol code calls record() to wake the threads waiting in awaitLines() and awaitLine(), and
 * send() to answer. One mutex guards the connection list, the flags and the recorded lines. Other
 * threads only shut a connection down; its serving thread alone closes it once it is being served.
 */
#include "testing/fake_tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tavo::testing {

FakeTcpPeer::FakeTcpPeer(std::uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
    ::close(listener_);
    throw std::runtime_error("fake switcher peer cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // Read back from the socket, since with port 0 the kernel picks the number during bind().
  port_ = ntohs(address.sin_port);
}

FakeTcpPeer::~FakeTcpPeer() {
  stop();
  ::close(listener_);
}

void FakeTcpPeer::start() {
  thread_ = std::thread([this] { serve(); });
}

namespace {
// Stays -1 on threads that serve no connection, which is how send() tells a reply from an
// unsolicited report.
thread_local int servedConnection = -1;
}  // namespace

void FakeTcpPeer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting down makes a blocked read() return, so the serving threads can end and be joined
    // below.
    for (int client : open_) ::shutdown(client, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The accept thread is joined first because it adds to servers_; after that the list can be
  // walked without the lock. A second call finds nothing left to join.
  if (thread_.joinable()) thread_.join();
  for (auto& server : servers_) server.join();
  servers_.clear();
}

void FakeTcpPeer::serve() {
  for (;;) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Held from the check of stopping_ until the connection is listed, so stop() either finds the
    // client in open_ or this thread sees the flag and closes it.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    client_ = client;
    open_.push_back(client);
    ++connections_;
    servers_.emplace_back([this, client] { serveConnection(client); });
  }
}

void FakeTcpPeer::serveConnection(int client) {
  servedConnection = client;
  // Replies go out at once, as a switcher's do; small writes would otherwise wait for the peer's delayed ACK.
  int yes = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  connected();
  std::string pending;
  char buffer[4096];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Also wakes for stopping_, otherwise a peer with reading stopped could never be joined.
      stopped_.wait(lock, [this] { return !readingStopped_ || stopping_; });
      if (readingStopped_) break;  // stopping
    }
    auto got = ::read(client, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    consume(pending);
  }
  std::unique_lock lock(mutex_);
  if (keepHalfClosed_) stopped_.wait(lock, [this] { return stopping_; });
  ::close(client);
  // Closing and forgetting happen under one lock, so no other method can shut down a descriptor
  // number the system has since reused.
  std::erase(open_, client);
  if (client_ == client) client_ = -1;
}

void FakeTcpPeer::record(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  arrived_.notify_all();
}

bool FakeTcpPeer::send(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  int client = servedConnection >= 0 ? servedConnection : client_;
  if (client < 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto wrote = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::vector<std::string> FakeTcpPeer::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool FakeTcpPeer::awaitLines(std::size_t count, std::chrono::milliseconds patience) const {
  // The condition is tested before waiting, so lines recorded before this call count too.
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, patience, [&] { return lines_.size() >= count; });
}

bool FakeTcpPeer::awaitLine(const std::string& line, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, patience,
                           [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
}

void FakeTcpPeer::dropConnection() {
  std::lock_guard lock(mutex_);
  if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
}

void FakeTcpPeer::stopSending() {
  std::lock_guard lock(mutex_);
  if (client_ >= 0) ::shutdown(client_, SHUT_WR);
}

void FakeTcpPeer::keepHalfClosedConnections() {
  std::lock_guard lock(mutex_);
  keepHalfClosed_ = true;
}

void FakeTcpPeer::stopReading() {
  std::lock_guard lock(mutex_);
  readingStopped_ = true;
}

void FakeTcpPeer::resumeReading() {
  {
    std::lock_guard lock(mutex_);
    readingStopped_ = false;
  }
  stopped_.notify_all();
}

int FakeTcpPeer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace tavo::testing
