#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "director/area_limiter.h"
#include "director/horse_tracking_configuration.h"
#include "director/rule_of_thirds_target_point_calculator.h"
#include "geometry/point.h"
#include "ptz/ptz_movement.h"
#include "ptz/ptz_state.h"
#include "tracking/horse_track.h"
#include "tracking/tracker.h"

namespace tavo::director {

// Where the horse-tracking director wants the target horse in the picture, and what it does while the horse is
// lost. Strategies read the camera's state but never command the camera: a movement they want sent is handed
// back, and the director sends it once its lock is released. Not synchronised: the director serialises them.
class HorseTrackingStrategy {
 public:
  virtual ~HorseTrackingStrategy() = default;

  // From where the framed point is to where it belongs (x right, y down, in pictures); none when it cannot be
  // told. `state` may be null (a camera without state).
  virtual std::optional<geometry::Point> getDiffVector(tracking::HorseTrack& horse, const ptz::PTZState* state,
                                                       std::int64_t nowNanos) = 0;
  virtual ptz::PTZMovement getLastMovement() const = 0;
  // Whether the last attempt lacked the camera's position or the horse's.
  virtual bool isStateUnavailable() const { return false; }
  virtual void onTrackingSuccess() {}
  virtual void reset() {}
  virtual void setLastMovement(const ptz::PTZMovement& movement) = 0;
  virtual bool shouldLimitMovementAfterPanic() const { return true; }
  // Handles a step without a trackable target; true when handled. A movement to send goes into `send`.
  virtual bool tryFallback(const tracking::Tracker* tracker, const ptz::PTZState* state,
                           const director::HorseTrackingConfiguration& config, AreaLimiter& areaLimiter,
                           std::optional<ptz::PTZMovement>& send) {
    static_cast<void>(tracker);
    static_cast<void>(state);
    static_cast<void>(config);
    static_cast<void>(areaLimiter);
    static_cast<void>(send);
    return false;
  }
};

// Without a course: the horse's tracking point goes to a rule-of-thirds point, on the third that leaves room
// where the horse faces or moves. A lost horse is left to the director's panic behaviour.
class FrameHorseTrackingStrategy final : public HorseTrackingStrategy {
 public:
  FrameHorseTrackingStrategy(double speedThreshold, double movementThreshold,
                             std::shared_ptr<const director::HorseTrackingConfiguration> config);

  std::optional<geometry::Point> getDiffVector(tracking::HorseTrack& horse, const ptz::PTZState* state,
                                               std::int64_t nowNanos) override;
  ptz::PTZMovement getLastMovement() const override { return lastMovement_; }
  void setLastMovement(const ptz::PTZMovement& movement) override { lastMovement_ = movement; }

 private:
  std::shared_ptr<const director::HorseTrackingConfiguration> config_;
  RuleOfThirdsTargetPointCalculator targetPointCalculator_;
  ptz::PTZMovement lastMovement_;
};

}  // namespace tavo::director
