#pragma once

#include <memory>
#include <string_view>

#include "devices/component.h"
#include "devices/device.h"
#include "geometry/border.h"
#include "runtime/stream.h"

namespace tavo::tracking {
class Tracker;
class PersonTracker;
class HorseTracker;
}  // namespace tavo::tracking

namespace tavo::devices {

// The role of a device's person or horse tracker component.
class TrackerComponent : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "TrackerComponent";

  // The component's own tracker; it lives as long as the component.
  virtual std::shared_ptr<tracking::Tracker> getTracker() const = 0;
  // Moves one side of the detection limits to the camera's current picture edge and takes the new settings.
  // Throws IllegalStateError without a controller component; the controller's own errors pass through.
  virtual void learnDetectionLimit(geometry::Border border) = 0;
};

class PersonTrackerRole : public virtual TrackerComponent {
 public:
  static constexpr std::string_view kRoleName = "PersonTrackerComponent";

  // The same object as getTracker(), as the person tracker it is.
  virtual std::shared_ptr<tracking::PersonTracker> getPersonTracker() const = 0;
  // The tracker after each of its updates and resets, on the thread that made them; no replay.
  virtual runtime::Stream<std::shared_ptr<tracking::PersonTracker>> getTrackerUpdates() const = 0;
};

class HorseTrackerRole : public virtual TrackerComponent {
 public:
  static constexpr std::string_view kRoleName = "HorseTrackerComponent";

  // The same object as getTracker(), as the horse tracker it is.
  virtual std::shared_ptr<tracking::HorseTracker> getHorseTracker() const = 0;
  // The tracker after each of its updates and resets, on the thread that made them; no replay.
  virtual runtime::Stream<std::shared_ptr<tracking::HorseTracker>> getTrackerUpdates() const = 0;
};

inline std::shared_ptr<TrackerComponent> trackerComponent(const Device& device) {
  return device.getComponent<TrackerComponent>(BaseKind::TRACKER);
}

}  // namespace tavo::devices
