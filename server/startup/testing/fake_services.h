#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_service.h"
#include "autocut/auto_cut_service.h"
#include "startup/switcher_initialization_tracker.h"
#include "switcher/switcher_service.h"

namespace tavo::core::testing {

// A switcher service that records its calls with the calling thread and connects to nothing.
class FakeSwitcherService final : public switcher::SwitcherService {
 public:
  struct Init {
    switcher::SwitcherDriver kind;
    std::optional<std::string> properties;  // as loaded after the init, none when none was
    std::thread::id thread;
    bool operator==(const Init& other) const { return kind == other.kind && properties == other.properties; }
  };

  // Runs inside init, before it returns (to hold a worker or fail).
  std::function<void(switcher::SwitcherDriver)> onInit;
  // Runs inside disconnect, before it changes anything (to hold the caller).
  std::function<void()> onDisconnect;
  // When set, connect or disconnect throws it.
  std::optional<std::string> connectError;
  std::optional<std::string> disconnectError;

  void init(switcher::SwitcherDriver kind) override {
    if (onInit) onInit(kind);
    std::lock_guard lock(mutex_);
    inits_.push_back({kind, std::nullopt, std::this_thread::get_id()});
    connected_ = false;
  }
  void loadProperties(const std::string& propertiesJson) override {
    std::lock_guard lock(mutex_);
    if (inits_.empty()) throw switcher::NoSwitcherError();
    if (propertiesJson.empty() || propertiesJson.front() != '{') {
      throw switcher::SwitcherPropertiesError("Unreadable properties " + propertiesJson);
    }
    inits_.back().properties = propertiesJson;
  }
  void connect() override {
    std::lock_guard lock(mutex_);
    ++connectCalls_;
    if (inits_.empty()) throw switcher::NoSwitcherError();
    if (connectError) throw std::runtime_error(*connectError);
    connected_ = true;
  }
  bool isConnected() const override {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  void disconnect() override {
    if (onDisconnect) onDisconnect();
    std::lock_guard lock(mutex_);
    ++disconnectCalls_;
    if (disconnectError) throw std::runtime_error(*disconnectError);
    connected_ = false;
  }

  void setConnected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
  }
  std::vector<Init> inits() const {
    std::lock_guard lock(mutex_);
    return inits_;
  }
  int connectCalls() const {
    std::lock_guard lock(mutex_);
    return connectCalls_;
  }
  int disconnectCalls() const {
    std::lock_guard lock(mutex_);
    return disconnectCalls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Init> inits_;
  bool connected_ = false;
  int connectCalls_ = 0;
  int disconnectCalls_ = 0;
};

// Automatic cutting that only counts its calls; a set error makes start throw.
class FakeAutoCutService final : public autocut::AutoCutService {
 public:
  std::optional<std::string> startError;
  std::atomic<bool> running{false};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> historyClears{0};

  void start() override {
    ++starts;
    if (startError) throw std::runtime_error(*startError);
    running = true;
  }
  bool isRunning() const override { return running; }
  void stop() override {
    ++stops;
    running = false;
  }
  void clearHistory() override { ++historyClears; }
};

// The pending switcher initialisation as recovery sees it; `onAwait` decides the answer.
class FakeSwitcherInitialization final : public SwitcherInitializationTracker {
 public:
  std::function<bool(std::chrono::nanoseconds)> onAwait = [](std::chrono::nanoseconds) { return true; };
  std::vector<std::chrono::nanoseconds> waits;

  bool awaitSwitcherInitialization(std::chrono::nanoseconds timeout) override {
    waits.push_back(timeout);
    return onAwait(timeout);
  }
};

}  // namespace tavo::core::testing
