#pragma once

#include <memory>
#include <mutex>

#include "devices/base_component.h"
#include "devices/component.h"
#include "devices/controller_component.h"

namespace tavo::devices {

// The tracker and controller components a tracking director component follows, as the device last announced
// them. Announcements come from the device's threads while the director runs, so both sit under a lock of their
// own.
template <typename TrackerRole>
class DirectorDependencies {
 public:
  struct Current {
    std::shared_ptr<TrackerRole> tracker;
    std::shared_ptr<ControllerComponent> controller;
  };

  Current current() const {
    std::lock_guard lock(mutex_);
    return {tracker_, controller_};
  }

  // Follows `component` when it is a tracker of the role or a controller; false for any other kind.
  bool follow(Component& component) {
    if (auto* tracker = dynamic_cast<TrackerRole*>(&component)) {
      auto announced = sharedComponent<TrackerRole>(*tracker);
      std::lock_guard lock(mutex_);
      tracker_ = std::move(announced);
      return true;
    }
    if (auto* controller = dynamic_cast<ControllerComponent*>(&component)) {
      auto announced = sharedComponent<ControllerComponent>(*controller);
      std::lock_guard lock(mutex_);
      controller_ = std::move(announced);
      return true;
    }
    return false;
  }

  // Forgets `component` when it is the followed tracker or controller; false otherwise. The camera of a removed
  // controller is stopped, so it does not drift at the director's last speed.
  bool forget(Component& component) {
    std::shared_ptr<ControllerComponent> removed;
    {
      std::lock_guard lock(mutex_);
      if (tracker_ && dynamic_cast<Component*>(tracker_.get()) == &component) {
        tracker_.reset();
        return true;
      }
      if (!controller_ || dynamic_cast<Component*>(controller_.get()) != &component) return false;
      removed = std::exchange(controller_, nullptr);
    }
    if (auto camera = removed->getController()) camera->setMovement(0, 0, 0);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<TrackerRole> tracker_;
  std::shared_ptr<ControllerComponent> controller_;
};

}  // namespace tavo::devices
