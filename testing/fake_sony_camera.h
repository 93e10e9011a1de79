/*
 * Binds a UDP socket in the constructor and serves it from one thread until the destructor stops
 * it. The serving loop wakes at least every 20 ms when idle, sends a repeat that has fallen due,
 * then checks for an enquiry and answers it through answer(). The options are complete before the
 * thread starts and are not changed afterwards, so they need no lock; only the stop flag and the
 * enquiry count are atomics.
 */
#pragma once

// A Sony camera as the network discovery sees it: a UDP socket on 0.0.0.0:<port> (address reuse, so it shares the
// port with the discoverer on one machine) that answers the network enquiry with its description, to the sender
// or, with `broadcastTo`, to that address. Port 0 lets the kernel choose; port() tells.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

struct FakeSonyCameraOptions {
  int port = 0;
  std::string address = "127.0.0.1";  // its IPADR
  std::string broadcastTo;             // empty: answer the sender
  // Sends every reply two times in a row, the repeats included.
  bool twice = false;
  // Slept on the serving thread, so later enquiries and the destructor wait for it too.
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds repeat{0};  // above 0: after an enquiry, the reply again at this interval
  std::vector<std::uint8_t> reply;      // empty: the standard description
  // Called on the serving thread.
  std::function<void(const std::string& line)> record;  // each enquiry and reply, as text
};

class FakeSonyCamera {
 public:
  explicit FakeSonyCamera(FakeSonyCameraOptions options = {}) : options_(std::move(options)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ::close(fd_);
      // A throwing constructor runs no destructor, hence the close just before.
      throw std::runtime_error("Cannot bind the fake camera");
    }
    // getsockname() has replaced the requested port with the bound one, which matters when 0 was
    // asked for.
    port_ = ntohs(local.sin_port);
    if (options_.reply.empty()) options_.reply = standardReply(options_.address);
    // Comes last, because serve() reads the socket, the port and the reply at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSonyCamera() {
    // Must be set before the join, or serve() would never leave its loop.
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  int enquiries() const { return enquiries_.load(); }

  static std::vector<std::uint8_t> standardReply(const std::string& address) {
    std::vector<std::uint8_t> bytes{0x02};
    const std::string fields[] = {"MAC:08-00-46-12-34-56", "MODEL:BRC-X400", "SERIAL:1234567", "SOFTVERSION:2.10",
                                  "NAME:CAM1", "IPADR:" + address};
    for (const auto& field : fields) {
      bytes.insert(bytes.end(), field.begin(), field.end());
      bytes.push_back(0xFF);
    }
    bytes.push_back(0x03);
    return bytes;
  }

 private:
  void serve() {
    // The literal is split because \x takes every hex digit that follows: joined up, the E of
    // "ENQ" would become part of the escape.
    static const std::string enquiry = "\x02" "ENQ:network\xFF\x03";
    while (!stopping_) {
      // The next time is counted from the due time and not from now, so a late pass does not shift
      // the later repeats.
      if (nextRepeat_ && std::chrono::steady_clock::now() >= *nextRepeat_) {
        answer(repeatTarget_);
        *nextRepeat_ += options_.repeat;
      }
      pollfd waiting{fd_, POLLIN, 0};
      // The timeout lets the loop look at stopping_ and the repeats even when nothing arrives.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      char buffer[1500];
      sockaddr_in sender{};
      socklen_t length = sizeof sender;
      auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
      // Only an exact match, framing bytes included, counts as an enquiry.
      if (n <= 0 || std::string(buffer, static_cast<std::size_t>(n)) != enquiry) continue;
      ++enquiries_;
      char from[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &sender.sin_addr, from, sizeof from);
      if (options_.record) options_.record(std::string("enquiry from ") + from + ":" + std::to_string(ntohs(sender.sin_port)));
      std::this_thread::sleep_for(options_.delay);
      sockaddr_in target = sender;
      if (!options_.broadcastTo.empty()) {
        ::inet_pton(AF_INET, options_.broadcastTo.c_str(), &target.sin_addr);
        // A broadcast goes to the camera's own port number, not to the port the enquiry came from.
        target.sin_port = htons(static_cast<std::uint16_t>(port_));
      }
      answer(target);
      if (options_.repeat.count() > 0) {
        // A newer enquiry takes over the repeats: they go to its target, and the interval starts
        // afresh.
        repeatTarget_ = target;
        nextRepeat_ = std::chrono::steady_clock::now() + options_.repeat;
      }
    }
  }

  void answer(const sockaddr_in& target) {
    for (int i = 0; i < (options_.twice ? 2 : 1); ++i) {
      ::sendto(fd_, options_.reply.data(), options_.reply.size(), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target);
      if (options_.record) options_.record("reply");
    }
  }

  FakeSonyCameraOptions options_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> enquiries_{0};
  std::optional<std::chrono::steady_clock::time_point> nextRepeat_;  // serving thread only
  sockaddr_in repeatTarget_{};
  std::thread thread_;
};

}  // namespace tavo::testing
