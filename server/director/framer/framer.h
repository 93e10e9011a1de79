#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/atomic_double.h"
#include "geometry/point.h"
#include "live/state_dto.h"
#include "tracking/tracking_value.h"

namespace tavo::tracking {
class PersonTracker;
}

namespace tavo::director::framer {

// A crop window over the whole camera picture that follows the tracked person without moving any camera: it
// holds still while the person stays in its middle and speeds up as the person nears or crosses an edge. The
// vMix framer component drives it 60 times a second; the operator can ask for one adjustment or a manual move.
//
// Threads: update() runs on the component's task only. Settings, adjustments and manual moves come from other
// threads at any time and are read once per update; the crop corner is atomic for the live state and the output.
class Framer {
 public:
  static constexpr double kAccelerationFactor = 1.5;
  static constexpr double kDecelerationFactor = 3.0;
  // Where the goal point sits in a crop at rest: its horizontal middle, a third of its height from the top.
  static constexpr double kGoalX = 0.5;
  static constexpr double kGoalY = 0.333;

  Framer(double frameWidth, double frameHeight);
  virtual ~Framer() = default;
  Framer(const Framer&) = delete;
  Framer& operator=(const Framer&) = delete;

  // One framing step towards the tracker's target person (none without a tracker).
  void update(const tracking::PersonTracker* personTracker, std::int64_t nowNanos);
  // The same step with the target's tracking point given directly.
  void update(std::optional<geometry::Point> target, std::int64_t nowNanos);

  // The crop's left and top edge, clamped so that the crop stays inside the picture.
  void setX1(double value);
  void setY1(double value);
  double x1() const { return x1_.get(); }
  double y1() const { return y1_.get(); }

  // Settings, from any thread. Sizes are fractions of the picture in [0, 1].
  void setFrameSize(double width, double height);
  double frameWidth() const { return frameWidth_.get(); }
  double frameHeight() const { return frameHeight_.get(); }
  void setSmooth(bool smooth) { smooth_.store(smooth); }
  void setSpeed(double speed) { speed_.set(speed); }
  void setSensitiveArea(double area) { sensitiveArea_.set(area); }
  void setReturnToCenterWhenLost(bool value) { returnToCenterWhenLost_.store(value); }
  void setFollow(bool follow) { follow_.store(follow); }
  bool isSmooth() const { return smooth_.load(); }
  double speed() const { return speed_.get(); }
  double sensitiveArea() const { return sensitiveArea_.get(); }
  bool isReturnToCenterWhenLost() const { return returnToCenterWhenLost_.load(); }
  bool isFollow() const { return follow_.load(); }

  // Operator requests, from any thread: move once to the current target at the next update, or move to (x, y)
  // until the crop stops. The target is complete before the update can see the move.
  void requestAdjust();
  void startManualMove(double x, double y);
  bool isManualMoveActive() const;

  // The step a smooth crop wants on one axis, for a crop from `low` of `size`: 0 with the goal in the crop's calm
  // middle, from 1 x speed x dt at the edge zone's inner boundary to 7 x at the edge, more beyond it.
  static double wantedStep(double goal, double low, double size, double sensitiveArea, double speed, double dtSeconds);

  // The smoothed largest steps per update; update thread only.
  const tracking::AsymmetricTrackingValue& speedX() const { return speedX_; }
  const tracking::AsymmetricTrackingValue& speedY() const { return speedY_; }

 protected:
  // Called on the settings thread when setFrameSize changed either size.
  virtual void onFrameSizeChanged() {}

 private:
  struct ManualMove {
    bool active = false;
    double x = -1.0;
    double y = -1.0;
    std::uint64_t generation = 0;
  };

  ManualMove takeManualMove(const std::optional<geometry::Point>& target);

  // Written from any thread.
  core::AtomicDouble x1_{0.0};
  core::AtomicDouble y1_{0.0};
  core::AtomicDouble frameWidth_;
  core::AtomicDouble frameHeight_;
  core::AtomicDouble sensitiveArea_{0.3};
  core::AtomicDouble speed_{0.07};
  std::atomic<bool> smooth_{true};
  std::atomic<bool> returnToCenterWhenLost_{false};
  std::atomic<bool> follow_{true};

  // Operator requests, under requestMutex_.
  mutable std::mutex requestMutex_;
  bool adjustRequested_ = false;
  ManualMove manualMove_;

  // Update thread only.
  tracking::AsymmetricTrackingValue speedX_{kAccelerationFactor, kDecelerationFactor};
  tracking::AsymmetricTrackingValue speedY_{kAccelerationFactor, kDecelerationFactor};
  std::int64_t lastUpdateNanos_ = -1;
};

// The live-state message of a framer's crop.
live::CropFrameDto cropFrameFromFramer(std::int64_t deviceId, const Framer& framer);

}  // namespace tavo::director::framer
