#include "testing/fake_rosstalk_switcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavo::testing {

FakeRossTalkSwitcher::FakeRossTalkSwitcher(std::uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
    throw std::runtime_error("fake RossTalk switcher cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeRossTalkSwitcher::~FakeRossTalkSwitcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void FakeRossTalkSwitcher::serve() {
  for (;;) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      client_ = client;
      ++connections_;
    }
    std::string pending;
    char buffer[1024];
    for (;;) {
      auto got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 2);
        arrived_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ::close(client);
    client_ = -1;
  }
}

std::vector<std::string> FakeRossTalkSwitcher::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool FakeRossTalkSwitcher::awaitLines(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, patience, [&] { return lines_.size() >= count; });
}

void FakeRossTalkSwitcher::dropConnection() {
  std::lock_guard lock(mutex_);
  if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
}

int FakeRossTalkSwitcher::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace tavo::testing
