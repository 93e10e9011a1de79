#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/logging.h"
#include "detection/horse/horse_and_rider_pose.h"
#include "geometry/ptz_position.h"
#include "ptz/ptz_state.h"
#include "tracking/head_direction.h"
#include "tracking/sliding_ptz_movement.h"
#include "tracking/sliding_ptz_position.h"
#include "tracking/tracked_entity.h"
#include "tracking/tracking_bounding_box.h"
#include "tracking/tracking_point.h"

namespace tavo::tracking {

// One tracked horse (with its rider): its smoothed saddle box and point, the direction it faces, and where it is
// and how fast it moves as seen from the camera. Updated under its tracker's lock on the tracking thread; the
// director and the live state read it on that thread after the update. Only the target flag is set from other
// threads (a REST choice), so it is atomic.
class HorseTrack final : public TrackedEntity {
 public:
  explicit HorseTrack(std::int32_t id) : id_(id) {}

  std::int32_t getId() const override { return id_; }
  using TrackedEntity::update;
  void update(const detection::Trackable* detection, std::int64_t nanos) override { update(detection, nanos, false); }
  void update(const detection::Trackable& detection, std::int64_t nanos, bool matched) override {
    update(&detection, nanos, matched);
  }
  // Absolute pan and tilt of the horse's point and its angular speed; empty samples while missed or without a
  // camera position.
  void updatePtzPosition(const ptz::PTZState* state, std::int64_t nanos);

  const TrackingBoundingBox& box() const { return box_; }
  const TrackingPoint& point() const { return point_; }
  const SlidingPTZPosition& slidingPtzPosition() const { return slidingPtzPosition_; }
  SlidingPTZMovement& slidingPtzMovement() { return slidingPtzMovement_; }
  HeadDirection headDirection() const { return headDirection_.direction(); }
  bool isTarget() const { return isTarget_.load(); }
  void setTarget(bool target) { isTarget_.store(target); }

  void draw(cv::Mat& image) const override;
  std::string toString() const override;  // "HorseTrack{id=3, box=..., point=...}"

 private:
  void update(const detection::Trackable* detection, std::int64_t nanos, bool matched);

  const std::int32_t id_;
  TrackingBoundingBox box_{0.32f, 0.08f};
  TrackingPoint point_;
  SlidingPTZPosition slidingPtzPosition_{100};
  SlidingPTZMovement slidingPtzMovement_;
  SmoothHeadDirection headDirection_;
  std::optional<geometry::PTZPosition> lastAbsolutePosition_;
  std::int64_t lastAbsoluteTime_ = -1;
  std::atomic<bool> isTarget_{false};
  core::Logger logger_{"tavo.tracking"};
};

// The horse tracker's entity factory; the identity is not used.
class HorseTrackFactory final : public TrackableFactory {
 public:
  std::shared_ptr<TrackedEntity> createTrackable(std::int32_t id, std::shared_ptr<Identity>) const override {
    return std::make_shared<HorseTrack>(id);
  }
};

}  // namespace tavo::tracking
