/*
 * Steers a camera along a known course, both while the horse is seen and after it is lost. While
 * it is seen, getDiffVector pulls the horse's bearing towards the course, answers the offset from
 * the frame centre, and notes on which side of the camera the horse lies along the course. Once it
 * is lost, tryFallback uses that noted direction to move along the course until its end or a
 * limit. A search therefore needs an earlier getDiffVector call that found a direction;
 * onTrackingSuccess ends the search, and reset forgets everything.
 */
#include "director/horse/horse_course_tracking_strategy.h"

#include <algorithm>
#include <cmath>

#include "director/director_logger.h"
#include "geometry/angle.h"
#include "geometry/math_utils.h"
#include "tracking/horse_tracker.h"

namespace tavo::director {
namespace {

using geometry::wrapAngle;

// How far ahead of the camera, in progress along the course, the search aims.
constexpr double kLookAhead = 0.1;
// Length of the combined pan and tilt speed vector, not a speed for each axis.
constexpr double kSearchSpeed = 0.7;
// Serves as a threshold for distances to the goal or the course end, and also for the speed left
// after limiting.
constexpr double kReached = 0.001;
constexpr double kNoDirection = 0.000001;

double stepSign(SearchDirection direction) {
  return direction == SearchDirection::FORWARD ? 1.0 : -1.0;
}

}  // namespace

std::string_view toString(CourseSearchState state) {
  return core::enumName(state, "?");
}

HorseCourseTrackingStrategy::HorseCourseTrackingStrategy(geometry::CoursePath path, double adherence,
                                                         std::int64_t deviceId)
    : path_(std::move(path)), adherence_(adherence), deviceId_(deviceId) {}

// Empty when the camera position or the horse's bearing is missing, or when the point is not
// finite. Each outcome also sets stateUnavailable_, which onTrackingSuccess reads afterwards. A
// desired point at x = 0.7 gives -0.2.
std::optional<geometry::Point> HorseCourseTrackingStrategy::getDiffVector(tracking::HorseTrack& horse,
                                                                          const ptz::PTZState* state,
                                                                          std::int64_t nowNanos) {
  static_cast<void>(nowNanos);
  const std::optional<geometry::PTZPosition> camera = state ? state->getCurrentPosition() : std::nullopt;
  const std::optional<geometry::PTZPosition>& bearing = horse.slidingPtzPosition().getCurrentPosition();
  if (!camera || !bearing) {
    stateUnavailable_ = true;
    return std::nullopt;
  }
  const geometry::Point desired = getDesiredFramePoint(*bearing, *camera, state->getFrameAspectRatio());
  // Works from angles alone, so the direction is learned even when the frame point below turns out
  // to be unusable.
  recordTrackingHistory(*bearing, *camera);
  const geometry::Point diff(0.5 - desired.getX(), 0.5 - desired.getY());
  // A camera that reports a field of view of 0 puts the point at infinity: no usable position either.
  stateUnavailable_ = !std::isfinite(diff.getX()) || !std::isfinite(diff.getY());
  if (stateUnavailable_) return std::nullopt;
  return diff;
}

// Adherence 0 keeps the horse's own bearing and 1 puts the point on the course. With the horse at
// pan 1.0, the course at 0.8 and adherence 0.75, a quarter of the gap is kept: 0.2 * 0.25 + 0.8 =
// 0.85.
geometry::Point HorseCourseTrackingStrategy::getDesiredFramePoint(const geometry::PTZPosition& horse,
                                                                  const geometry::PTZPosition& camera,
                                                                  double aspectRatio) {
  const geometry::Projection projection =
      path_.nearestPoint(geometry::CoursePoint(horse.pan(), horse.tilt()), horseProgress_);
  horseProgress_ = projection.progress();
  const geometry::CoursePoint& nearest = projection.position();
  const double keep = 1.0 - adherence_;
  // The difference is wrapped before it is scaled, so that bearings of 3.1 and -3.1 rad count as
  // about 0.08 apart and not 6.2; the sum is wrapped again because it can cross the seam.
  const double pan = wrapAngle(wrapAngle(horse.pan() - nearest.pan()) * keep + nearest.pan());
  const double tilt = wrapAngle(wrapAngle(horse.tilt() - nearest.tilt()) * keep + nearest.tilt());
  return geometry::MathUtils::absoluteToFramePoint(geometry::PTZPosition(pan, tilt, camera.fov()), camera, aspectRatio);
}

// Projects the offset from camera to horse onto the course tangent at the camera. With tangent (1,
// 0), camera pan 0.2 and horse pan 0.3 the result is 0.1, so FORWARD. It tells where the horse
// lies relative to the camera, not which way it is running.
void HorseCourseTrackingStrategy::recordTrackingHistory(const geometry::PTZPosition& horse,
                                                        const geometry::PTZPosition& camera) {
  cameraProgress_ = path_.nearestPoint(geometry::CoursePoint(camera.pan(), camera.tilt()), cameraProgress_).progress();
  const geometry::CoursePoint tangent = path_.tangentAt(cameraProgress_);
  const double dot =
      wrapAngle(horse.pan() - camera.pan()) * tangent.pan() + wrapAngle(horse.tilt() - camera.tilt()) * tangent.tilt();
  if (std::fabs(dot) <= kNoDirection) {
    // A horse centred in view, or straight across the course, erases the older direction; losing
    // it at that moment leads to a hold instead of a search.
    lastDirection_.reset();
  } else {
    lastDirection_ = dot > 0 ? SearchDirection::FORWARD : SearchDirection::BACKWARD;
  }
}

void HorseCourseTrackingStrategy::onTrackingSuccess() {
  // Without usable positions the success is not counted, and the current search state stays.
  if (!stateUnavailable_) transitionCourseSearchState(CourseSearchState::TRACKING, "horse reacquired");
}

void HorseCourseTrackingStrategy::reset() {
  horseProgress_ = 0.0;
  cameraProgress_ = 0.0;
  lastDirection_.reset();
  searchState_.reset();
  stateUnavailable_ = false;
  lastMovement_ = ptz::PTZMovement(0, 0, 0);
}

// Every path fills `send`, with either a search movement or an explicit stop, and answers true.
// The checks run in order of priority: manual deselection, a held endpoint, a missing camera
// position, then the search.
bool HorseCourseTrackingStrategy::tryFallback(const tracking::Tracker* tracker, const ptz::PTZState* state,
                                              const director::HorseTrackingConfiguration& config,
                                              AreaLimiter& areaLimiter, std::optional<ptz::PTZMovement>& send) {
  const auto* horses = dynamic_cast<const tracking::HorseTracker*>(tracker);
  // Comes first so that it overrides even a held endpoint. Clearing the direction keeps later
  // calls from searching for a horse the user let go.
  if (horses != nullptr && horses->wasManuallyDeselected()) {
    lastDirection_.reset();
    holdCourseSearch(CourseSearchState::NO_HISTORY_HOLD, "target manually deselected", send);
    return true;
  }
  // This hold lasts until the horse is reacquired, deselected or the strategy is reset. Without
  // it, each call would work out a new movement and could set the camera off again.
  if (searchState_ == CourseSearchState::ENDPOINT_HOLD) {
    holdCourseSearch(CourseSearchState::ENDPOINT_HOLD, "reachable endpoint held", send);
    return true;
  }
  const std::optional<geometry::PTZPosition> camera = state ? state->getCurrentPosition() : std::nullopt;
  if (!camera) {
    stateUnavailable_ = true;
    holdCourseSearch(CourseSearchState::NO_HISTORY_HOLD, "camera state unavailable", send);
    return true;
  }
  stateUnavailable_ = false;
  applySearchMovement(*camera, config, areaLimiter, send);
  return true;
}

// Sends a zero movement instead of leaving `send` as it was, so the camera is told to stop.
// Repeated holds in the same state are logged once.
void HorseCourseTrackingStrategy::holdCourseSearch(CourseSearchState next, std::string_view reason,
                                                   std::optional<ptz::PTZMovement>& send) {
  transitionCourseSearchState(next, reason);
  send = ptz::PTZMovement(0, 0, 0);
  lastMovement_ = ptz::PTZMovement(0, 0, 0);
}

void HorseCourseTrackingStrategy::applySearchMovement(const geometry::PTZPosition& camera,
                                                      const director::HorseTrackingConfiguration& config,
                                                      AreaLimiter& areaLimiter, std::optional<ptz::PTZMovement>& send) {
  const std::optional<SearchMovement> search = getSearchMovement(camera, config, areaLimiter);
  // Unlike the endpoint hold, this one does not stick: the next call tries to search again.
  if (!search) {
    holdCourseSearch(CourseSearchState::NO_HISTORY_HOLD, "no directional history", send);
    return;
  }
  if (search->endpointReached) {
    holdCourseSearch(CourseSearchState::ENDPOINT_HOLD, "course endpoint reached or limited", send);
    return;
  }
  // lastDirection_ is set here, because getSearchMovement answers nothing without it.
  transitionCourseSearchState(lastDirection_ == SearchDirection::FORWARD ? CourseSearchState::FORWARD_SEARCH
                                                                         : CourseSearchState::BACKWARD_SEARCH,
                              "lost target direction classified");
  send = ptz::PTZMovement(search->movement.panSpeed(), search->movement.tiltSpeed(), 0);
  lastMovement_ = search->movement;
}

std::optional<HorseCourseTrackingStrategy::SearchMovement> HorseCourseTrackingStrategy::getSearchMovement(
    const geometry::PTZPosition& camera, const director::HorseTrackingConfiguration& config, AreaLimiter& areaLimiter) {
  const std::optional<SearchMovement> unbounded = getUnboundedSearchMovement(camera);
  if (!unbounded) return std::nullopt;
  // Search never zooms.
  const geometry::BlockedAxes& blocked = config.blockedAxes();
  // Blocked axes are zeroed before the limiter sees the movement. Zoom is dropped again from its
  // answer, so limiting cannot bring any in.
  const ptz::PTZMovement limited = areaLimiter.limit(ptz::PTZMovement(
      blocked.pan() ? 0.0 : unbounded->movement.panSpeed(), blocked.tilt() ? 0.0 : unbounded->movement.tiltSpeed(), 0));
  const ptz::PTZMovement movement(limited.panSpeed(), limited.tiltSpeed(), 0);
  // A movement that blocking or limiting has reduced to almost nothing counts as the end of the
  // course. If the course runs purely along a blocked axis, the search therefore goes straight to
  // the endpoint hold.
  return SearchMovement{
      movement, unbounded->endpointReached || std::hypot(movement.panSpeed(), movement.tiltSpeed()) <= kReached};
}

std::optional<HorseCourseTrackingStrategy::SearchMovement> HorseCourseTrackingStrategy::getUnboundedSearchMovement(
    const geometry::PTZPosition& camera) {
  if (!lastDirection_) return std::nullopt;
  // Progress is taken afresh from where the camera really points, so the goal keeps moving ahead
  // of it. On a course of length 2.0, progress 1.5 forward aims at 1.6, and 1.95 aims at the end,
  // 2.0.
  cameraProgress_ = path_.nearestPoint(geometry::CoursePoint(camera.pan(), camera.tilt()), cameraProgress_).progress();
  const double length = path_.totalLength();
  const double goal = std::clamp(cameraProgress_ + stepSign(*lastDirection_) * kLookAhead, 0.0, length);
  const geometry::CoursePoint target = path_.positionAt(goal);
  const double dp = wrapAngle(target.pan() - camera.pan());
  const double dt = wrapAngle(target.tilt() - camera.tilt());
  const double distance = std::hypot(dp, dt);
  // Also keeps the divisions by distance below away from zero.
  if (distance <= kReached) return SearchMovement{ptz::PTZMovement(0, 0, 0), true};
  double speed = kSearchSpeed;
  // Exact comparison works because clamp answers the bound itself when the goal is cut off.
  if (goal == 0.0 || goal == length) {
    // The course end lies within the look-ahead: slow down over its last stretch.
    const double remaining = *lastDirection_ == SearchDirection::FORWARD ? length - cameraProgress_ : cameraProgress_;
    // With 0.05 left the speed halves to 0.35. A camera beside the course can already project onto
    // its end while still pointing away from it; the distance then takes over, so the speed does
    // not drop to 0 too early.
    const double r = remaining > kReached ? remaining : distance;
    speed = kSearchSpeed * std::min(1.0, r / kLookAhead);
  }
  // Scales the offset to the chosen speed: dp 0.06 and dt 0.08 at 0.7 give 0.42 and 0.56.
  return SearchMovement{ptz::PTZMovement(dp * speed / distance, dt * speed / distance, 0), false};
}

void HorseCourseTrackingStrategy::transitionCourseSearchState(CourseSearchState next, std::string_view reason) {
  // An unset state equals no value, so the first transition after a reset is logged, as coming
  // from null.
  if (searchState_ == next) return;
  directorLogger().info("Horse course search for device %d transitioned from %s to %s: %s", deviceId_,
                        searchState_ ? toString(*searchState_) : std::string_view("null"), toString(next), reason);
  searchState_ = next;
}

}  // namespace tavo::director
