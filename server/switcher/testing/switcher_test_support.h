#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/stream.h"
#include "runtime/subscription.h"
#include "switcher/data/switcher_types.h"
#include "switcher/switcher_collaborators.h"

namespace tavo::switcher::testing {

// The active project in memory: what was stored last, and devices bound to switcher inputs.
class FakeSwitcherProjectStore final : public SwitcherProjectStore {
 public:
  struct Stored {
    SwitcherDriver driver;
    std::string properties;
    bool operator==(const Stored&) const = default;
  };

  void storeSwitcher(SwitcherDriver driver, const std::string& propertiesJson) override {
    std::lock_guard lock(mutex_);
    // Appends rather than overwrites, so stored() shows every call in order, repeats included.
    stored_.push_back({driver, propertiesJson});
  }
  std::optional<SwitcherBoundDevice> deviceBySwitcherInput(const std::string& switcherInput) override {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(switcherInput);
    if (found == devices_.end()) return std::nullopt;
    return found->second;
  }

  void bind(std::int64_t id, std::string name, std::string switcherInput) {
    std::lock_guard lock(mutex_);
    // One device per input: binding a second device to "3" replaces the first. The input is both
    // the key and a field of the device.
    devices_[switcherInput] = {id, std::move(name), switcherInput};
  }
  std::vector<Stored> stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Stored> stored_;
  std::map<std::string, SwitcherBoundDevice> devices_;
};

// What crash recovery would record at each connection outcome: whether the switcher was connected.
class RecordingRecoveryRecorder {
 public:
  // Follows `outcomes` from now on.
  void follow(const runtime::Stream<ConnectionStatus>& outcomes) {
    // The callback uses this object, so the subscription is declared last and destroyed before the
    // mutex and the list.
    subscription_ = outcomes.subscribe([this](ConnectionStatus status) {
      std::lock_guard lock(mutex_);
      // Any status other than CONNECTED is recorded as false.
      saves_.push_back(status == ConnectionStatus::CONNECTED);
    });
  }
  std::vector<bool> saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> saves_;
  runtime::Subscription subscription_;
};

}  // namespace tavo::switcher::testing
