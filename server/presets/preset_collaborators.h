#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/project_entity.h"
#include "runtime/broadcaster.h"
#include "runtime/stream.h"
#include "switcher/data/switcher_types.h"

namespace tavo::presets {

class ActivePreset;

// What presets ask of the switcher: which inputs are live, and when that changes.
class LiveSwitcher {
 public:
  virtual ~LiveSwitcher() = default;
  // The inputs on `mode` of the connected switcher; none without a switcher or while it is not connected.
  virtual std::optional<std::vector<std::string>> connectedLiveInputs(switcher::LiveMode mode) const = 0;
  // Whether `input` is on programme now.
  virtual bool isLiveInput(const std::optional<std::string>& input) const = 0;
  // Runs `listener` after every change of the live inputs, on the switcher's thread; never removed.
  virtual void addLiveStateListener(std::function<void()> listener) = 0;
};

// What presets read of the stored active project.
class PresetProject {
 public:
  virtual ~PresetProject() = default;
  // The switcher input stored for the active project's device; none when it is not found or has none.
  virtual std::optional<std::string> switcherInputOf(std::int64_t deviceId) = 0;
  // Runs `work` with the active project (none when there is none) in the calling thread's transaction, or in a
  // read-only one of its own.
  virtual void withActiveProject(const std::function<void(const std::optional<db::ProjectEntity>&)>& work) = 0;
};

// Told when the applied state of an active preset changes (a camera arrived or left), on the thread that
// judged the camera state, with the preset's evaluation lock held. Automatic cutting listens.
class PresetAppliedListener {
 public:
  virtual ~PresetAppliedListener() = default;
  virtual void onPresetAppliedStateChanged(const std::shared_ptr<ActivePreset>& activePreset) = 0;
};

// Until automatic cutting listens, nobody is told.
class NoPresetAppliedListener final : public PresetAppliedListener {
 public:
  void onPresetAppliedStateChanged(const std::shared_ptr<ActivePreset>&) override {}
};

// Offers every applied-state change as a stream, so that listeners built after the preset service (automatic
// cutting) subscribe to it; delivered as the listener is told, on that thread and under that lock.
class PresetAppliedBroadcast final : public PresetAppliedListener {
 public:
  void onPresetAppliedStateChanged(const std::shared_ptr<ActivePreset>& activePreset) override {
    changes_.publish(activePreset);
  }
  runtime::Stream<std::shared_ptr<ActivePreset>> stream() const { return changes_.stream(); }

 private:
  runtime::Broadcaster<std::shared_ptr<ActivePreset>> changes_;
};

}  // namespace tavo::presets
