/*
 * Stands in for what the preset code talks to: the switcher, the stored project, the applied-state
 * listener and the panorama capture. A test sets the state through plain setters, the code under
 * test reads it through the interfaces, and counters or recorded calls show what was asked or
 * told. State is guarded by a mutex in each fake or held in atomics, so tests may drive the fakes
 * from several threads.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/test_support.h"
#include "panorama/panorama_capture_service.h"
#include "presets/active_preset.h"
#include "presets/preset_collaborators.h"

namespace tavo::presets::testing {

// A switcher whose live inputs the test sets; disconnected until it sets the programme.
class FakeLiveSwitcher final : public LiveSwitcher {
 public:
  void connect(std::vector<std::string> programme, std::vector<std::string> preview = {}) {
    {
      std::lock_guard lock(mutex_);
      programme_ = std::move(programme);
      preview_ = std::move(preview);
    }
    // Called after the lock is released, because notify() takes the same non-recursive mutex.
    notify();
  }
  void disconnect() {
    {
      std::lock_guard lock(mutex_);
      programme_.reset();
      preview_.clear();
    }
    notify();
  }
  int programmeReads() const { return programmeReads_.load(); }
  // The programme read after the next `reads` reads is `programme`: a cut while a preset runs.
  void cutAfterReads(int reads, std::vector<std::string> programme) {
    std::lock_guard lock(mutex_);
    // Counted from the reads made so far: after 2 reads, cutAfterReads(1, X) stores 3, so the next
    // read still returns the old programme and the one after it returns X. With 0 the very next
    // read returns X.
    cutAt_ = programmeReads_.load() + reads;
    cutTo_ = std::move(programme);
  }

  // LiveSwitcher
  std::optional<std::vector<std::string>> connectedLiveInputs(switcher::LiveMode mode) const override {
    std::lock_guard lock(mutex_);
    // Reads while disconnected, and preview reads below, return before the counter, so they
    // neither count towards a cut nor trigger it.
    if (!programme_) return std::nullopt;
    if (mode == switcher::LiveMode::PREVIEW) return preview_;
    if (cutAt_ && programmeReads_.load() >= *cutAt_) {
      // The cut happens inside the read and calls no listener; code under test notices it by
      // reading again. Resetting cutAt_ makes it happen once.
      programme_ = std::move(cutTo_);
      cutAt_.reset();
    }
    ++programmeReads_;
    return programme_;
  }
  bool isLiveInput(const std::optional<std::string>& input) const override {
    std::lock_guard lock(mutex_);
    // A missing input and a disconnected switcher both count as not live. Just the programme is
    // searched, so an input in preview is not live here either.
    if (!input || !programme_) return false;
    return std::find(programme_->begin(), programme_->end(), *input) != programme_->end();
  }
  void addLiveStateListener(std::function<void()> listener) override {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }

 private:
  void notify() {
    std::vector<std::function<void()>> listeners;
    {
      std::lock_guard lock(mutex_);
      // The listeners are copied and called without the lock, since a listener may come straight
      // back with connectedLiveInputs or isLiveInput and would otherwise deadlock.
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener();
  }

  // The mutable members let the const read methods lock, count and carry out a planned cut.
  mutable std::mutex mutex_;
  mutable std::optional<std::vector<std::string>> programme_;
  std::vector<std::string> preview_;
  std::vector<std::function<void()>> listeners_;
  mutable std::optional<int> cutAt_;
  mutable std::vector<std::string> cutTo_;
  mutable std::atomic<int> programmeReads_{0};
};

// The stored active project reduced to switcher inputs per device; its project has id 1.
class FakePresetProject final : public PresetProject {
 public:
  void setSwitcherInput(std::int64_t deviceId, std::string input) {
    std::lock_guard lock(mutex_);
    inputs_[deviceId] = std::move(input);
  }
  int projectReads() const { return projectReads_.load(); }

  // PresetProject
  std::optional<std::string> switcherInputOf(std::int64_t deviceId) override {
    std::lock_guard lock(mutex_);
    auto found = inputs_.find(deviceId);
    if (found == inputs_.end()) return std::nullopt;
    return found->second;
  }
  void withActiveProject(const std::function<void(const std::optional<db::ProjectEntity>&)>& work) override {
    // Counts the call, then hands over a project built for it; the reference is good just while
    // `work` runs. mutex_ is not held, so `work` may call switcherInputOf.
    ++projectReads_;
    db::ProjectEntity project("Show");
    db::EntityTestAccess::setId(project, 1);
    work(project);
  }

 private:
  std::mutex mutex_;
  std::map<std::int64_t, std::string> inputs_;
  std::atomic<int> projectReads_{0};
};

// Keeps the applied state of every preset it is told about, at the moment it is told.
class RecordingAppliedListener final : public PresetAppliedListener {
 public:
  struct Call {
    std::int64_t presetId;
    bool applied;
    bool operator==(const Call&) const = default;
  };
  void onPresetAppliedStateChanged(const std::shared_ptr<ActivePreset>& activePreset) override {
    std::lock_guard lock(mutex_);
    // The id and flag are copied out, because the shared preset may change its state after this
    // call.
    calls_.push_back({activePreset->getId(), activePreset->isApplied()});
  }
  std::vector<Call> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// A panorama capture that sweeps the one device the test names.
class SweepingPanorama final : public panorama::PanoramaCaptureService {
 public:
  // Compared for equality with the asked device, so at most one device sweeps at a time; -1 stands
  // until a test names one.
  std::atomic<std::int64_t> sweepingDevice{-1};
  bool isActive(std::int64_t deviceId) const override { return sweepingDevice.load() == deviceId; }
};

}  // namespace tavo::presets::testing
