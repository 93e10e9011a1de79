/*
 * Test base that gives each test its own folder, the location of a fake companion and ways to wait
 * for its effects. The companion's side is seen through the record file, which is polled, and the
 * controller's side through EventQueue, which the I/O thread fills and the test empties.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "switcher/atem/atem_controller.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher::atem::testing {

using Lines = std::vector<std::string>;

// The fake companion in a scratch folder, recording what it is sent; tests wait on it without tight timing.
class CompanionFixture : public ::testing::Test {
 protected:
  // Upper limit for each wait; a wait that succeeds ends much sooner.
  static constexpr std::chrono::seconds kPatience{20};

  // Process id and test name keep parallel runs apart. The environment is set here, so a companion
  // started later inherits it, without a mode left by an earlier test.
  CompanionFixture() {
    folder_ = std::filesystem::temp_directory_path() /
              ("tavo-atem-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    recordFile_ = folder_ / "record.txt";
    ::setenv("FAKE_ATEM_RECORD", recordFile_.c_str(), 1);
    ::unsetenv("FAKE_ATEM_MODE");
  }
  ~CompanionFixture() override {
    // I/O is closed while the folder still exists.
    io_.close();
    std::filesystem::remove_all(folder_);
  }

  CompanionLocation location() const { return {folder_, TAVO_FAKE_ATEM_COMPANION}; }

  Lines record() const {
    // A file not yet written reads as no lines.
    std::ifstream in(recordFile_);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void awaitTrue(const std::function<bool()>& condition) const {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      // ASSERT leaves only this function; the calling test carries on after a timeout.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void awaitRecord(std::size_t lines) const {
    awaitTrue([&] { return record().size() >= lines; });
  }

  // Events as they arrive on the I/O thread, taken one by one.
  class EventQueue {
   public:
    void push(const AtemEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      arrived_.notify_all();
    }
    AtemEvent next() {
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_for(lock, kPatience, [this] { return !events_.empty(); })) {
        ADD_FAILURE() << "no event arrived";
        return ErrorEvent{"<none>"};
      }
      auto event = events_.front();
      events_.pop_front();
      return event;
    }

   private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<AtemEvent> events_;
  };

  std::filesystem::path folder_;
  std::filesystem::path recordFile_;
  SwitcherIo io_;
};

}  // namespace tavo::switcher::atem::testing
