#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

// A Ross switcher's RossTalk port on 127.0.0.1: takes one connection at a time, records each CR LF line it
// receives and never answers, as the real switcher's replies are never read.
class FakeRossTalkSwitcher {
 public:
  // Listens on `port`, 0 for a kernel-chosen one.
  explicit FakeRossTalkSwitcher(std::uint16_t port = 0);
  ~FakeRossTalkSwitcher();
  FakeRossTalkSwitcher(const FakeRossTalkSwitcher&) = delete;
  FakeRossTalkSwitcher& operator=(const FakeRossTalkSwitcher&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> lines() const;
  // Waits until `count` lines have arrived, at most `patience`; false when they have not.
  bool awaitLines(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  // Closes the present connection, as a switcher that restarts does.
  void dropConnection();
  int connections() const;

 private:
  void serve();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> lines_;
  int client_ = -1;
  int connections_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavo::testing
