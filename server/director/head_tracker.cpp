/*
 * Steers a camera so that a tracked person stays at the wanted place and head size. Each step
 * computes pan and tilt from the framing error and zoom from the head height, then slows, limits
 * and records the movement. When the person has stayed within a small range for a while, steady
 * mode takes over: it remembers an anchor position, makes at most a short correction towards it
 * and then holds still. Distance, low head room or a wrong head size end the mode, and speeds may
 * then ramp up again. The recorded speeds feed the next step, so the order inside a step matters.
 */
#include "director/head_tracker.h"

#include <algorithm>
#include <cmath>

#include "core/java_text.h"
#include "core/linear_range.h"
#include "director/director_logger.h"
#include "geometry/math_utils.h"

namespace tavo::director {
namespace {

using geometry::Point;
using geometry::PTZPosition;
using ptz::PTMovement;
using ptz::PTZMovement;

constexpr double kNarrowFov = 0.3490658503988659;  // 20 degrees
constexpr double kWideFov = 0.6981317007977318;    // 40 degrees
// Compared with the larger of head and target height divided by the smaller, so too big and too
// small are treated alike.
constexpr double kZoomDeadZone = 1.12;
constexpr double kSteadyZoomExitRatio = 1.32;
constexpr double kSteadyStartDeadBand = 0.039;
constexpr double kSteadyStopDeadBand = 0.024;

// Max and min that give NaN when either side is NaN, so a NaN never passes for a bound.
double nanMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return a >= b ? a : b;
}
double nanMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return a <= b ? a : b;
}
// -1, 0 or 1; 0 for NaN.
int signOf(double value) {
  return value > 0 ? 1 : (value < 0 ? -1 : 0);
}
double clampSpeed(double value, double max) {
  return std::clamp(value, -max, max);
}
double cube(double value) {
  return std::pow(value, 3);
}

}  // namespace

// Radius 0 turns steady mode off, as checkSteadyMode then never enters it. A resume time of 0
// selects 0.5 s, and the lower bound of 0.1 s keeps the divisor in getSlowFactor above zero.
HeadTrackerConfig::HeadTrackerConfig(double panAdjustTime, double minPanSpeed, double maxPanSpeed,
                                     double minPanStartSpeed, double tiltAdjustTime, double minTiltSpeed,
                                     double maxTiltSpeed, double minTiltStartSpeed, double baseZoomSpeed,
                                     double minZoomSpeed, double maxZoomSpeed, double steadyRadius,
                                     double steadyResumeTimeSeconds)
    : panAdjustTime(panAdjustTime),
      minPanSpeed(minPanSpeed),
      maxPanSpeed(maxPanSpeed),
      minPanStartSpeed(minPanStartSpeed),
      tiltAdjustTime(tiltAdjustTime),
      minTiltSpeed(minTiltSpeed),
      maxTiltSpeed(maxTiltSpeed),
      minTiltStartSpeed(minTiltStartSpeed),
      baseZoomSpeed(baseZoomSpeed),
      minZoomSpeed(minZoomSpeed),
      maxZoomSpeed(maxZoomSpeed),
      steadyRadius(std::clamp(steadyRadius, 0.0, 0.3)),
      steadyResumeTimeSeconds(std::clamp(steadyResumeTimeSeconds == 0 ? 0.5 : steadyResumeTimeSeconds, 0.1, 2.0)) {}

// Higher sensitivity means shorter adjust times and faster zoom. At 0.5 the inverse term is 0.125,
// so the adjust time is 3.85 * 0.125 + 0.15 = 0.63 s and the zoom factor 3 * 0.125 + 1 = 1.375. At
// 0 they are 4 s and 1, at 1 they are 0.15 s and 4.
HeadTrackerConfig HeadTrackerConfig::build(float sensitivity, double steadyRadius, double steadyResumeTimeSeconds) {
  // Each cubic term is evaluated in double and stored narrowed to float, as the tuning was measured so.
  const float s = sensitivity;
  const double inverse = cube(static_cast<double>(1.0f - s));
  const double adjustTime = static_cast<float>(static_cast<double>(3.85f) * inverse + static_cast<double>(0.15f));
  const double minPanStartSpeed = core::LinearRange(0.012f, 0.036f, true).scaleToRange(s);
  const double minTiltStartSpeed =
      static_cast<float>(static_cast<double>(0.024f) * inverse + static_cast<double>(0.012f));
  const double baseZoomSpeed = static_cast<float>(3 * cube(static_cast<double>(s)) + 1);
  return {adjustTime,
          static_cast<double>(0.01f),
          5.0,
          minPanStartSpeed,
          adjustTime,
          static_cast<double>(0.01f),
          2.0,
          minTiltStartSpeed,
          baseZoomSpeed,
          static_cast<double>(0.05f),
          1.0,
          steadyRadius,
          steadyResumeTimeSeconds};
}

std::string HeadTrackerConfig::toString() const {
  return core::RecordText("HeadTrackerConfig")
      .add("panAdjustTime", panAdjustTime)
      .add("minPanSpeed", minPanSpeed)
      .add("maxPanSpeed", maxPanSpeed)
      .add("minPanStartSpeed", minPanStartSpeed)
      .add("tiltAdjustTime", tiltAdjustTime)
      .add("minTiltSpeed", minTiltSpeed)
      .add("maxTiltSpeed", maxTiltSpeed)
      .add("minTiltStartSpeed", minTiltStartSpeed)
      .add("baseZoomSpeed", baseZoomSpeed)
      .add("minZoomSpeed", minZoomSpeed)
      .add("maxZoomSpeed", maxZoomSpeed)
      .add("steadyRadius", steadyRadius)
      .add("steadyResumeTimeSeconds", steadyResumeTimeSeconds)
      .str();
}

HeadTracker::HeadTracker(HeadTrackerConfig config) : config_(config) {}

PTZMovement HeadTracker::track(const tracking::Person& person, ptz::PTZController& controller, double targetHeadHeight,
                               std::int64_t now) {
  // One reading of the state for the whole step.
  const auto* stateful = dynamic_cast<const ptz::StatefulPTZController*>(&controller);
  // The shared pointer keeps the state alive while the raw pointer below is in use. A controller
  // without state gives null, which the helpers accept.
  const std::shared_ptr<ptz::PTZState> stateHolder = stateful != nullptr ? stateful->getState() : nullptr;
  const ptz::PTZState* state = stateHolder.get();
  const PTMovement panTilt = computePanAndTilt(person, state, now);
  const double zoom = computeZoom(person, controller, state, targetHeadHeight, now);
  // Read after both computations, since either of them can end steady mode and start the resume
  // ramp, which must already slow this step.
  const double slow = getSlowFactor(now);
  PTZMovement movement(slow * panTilt.panSpeed(), slow * panTilt.tiltSpeed(), zoom);
  if (areaLimiter_ != nullptr) movement = areaLimiter_->limit(movement);
  movement = limitMovement(movement, now);
  // Runs after the other limits because it judges the direction of the speeds that are really
  // about to be sent.
  movement = applySteadyCorrectionSafety(movement, now);
  // Takes both the final movement and the pan and tilt as computed, before slowing and limits; the
  // two serve different purposes there.
  update(movement, panTilt, now);
  // Must follow the update, as the entry checks read the speeds just recorded.
  checkSteadyMode(state, person, now);
  return movement;
}

Point HeadTracker::zoomCentred(const Point& target) const {
  // Uses the zoom speed of the previous step. The negated comparison also leaves the target
  // unchanged for NaN. At zoom speed 0.5, k is 0.8 and a target at 0.7 moves to 0.5 + 0.8 * 0.2 =
  // 0.66.
  if (!(std::abs(zoomSpeed_) > 0.25)) return target;
  // Zooming in pulls the target towards the centre, zooming out pushes it away.
  const double k = 1 - 0.4 * zoomSpeed_;
  return {0.5 + k * (target.getX() - 0.5), 0.5 + k * (target.getY() - 0.5)};
}

Point HeadTracker::blockedZeroed(const Point& error) const {
  // A blocked axis shows no error, so it neither asks for speed nor counts towards leaving steady
  // mode.
  return {blockedAxes_.pan() ? 0.0 : error.getX(), blockedAxes_.tilt() ? 0.0 : error.getY()};
}

bool HeadTracker::isTooFarForSteadyMode(double dx, double dy, const tracking::TrackingPoint& trackingPoint) const {
  // Two tracker updates of look-ahead.
  const double x = dx + 2 * trackingPoint.getVelocityX();
  const double y = dy + 2 * trackingPoint.getVelocityY();
  // With radius 0.1 the limit is 0.125. An error of 0.1 on one axis is still within it, but a
  // velocity of 0.02 in the same direction makes it 0.14 and ends steady mode early, before the
  // person has gone that far.
  return std::sqrt(x * x + y * y) > nanMin(1.25 * config_.steadyRadius, 0.5);
}

PTMovement HeadTracker::computePanAndTilt(const tracking::Person& person, const ptz::PTZState* state,
                                          std::int64_t now) {
  const Point target = zoomCentred(getTargetPoint(person));
  const Point trackingPoint = getTrackingPoint(person).clamp(0, 1);
  const Point error = blockedZeroed(target.difference(trackingPoint));
  // The exit checks come before the choice of path below, so a step that leaves steady mode
  // already follows the person with normal speeds.
  if (isSteady()) {
    const tracking::TrackingPoint velocity = person.getTrackingPoint();
    if (isTooFarForSteadyMode(error.getX(), error.getY(), velocity)) {
      directorLogger().info("Disabling steady mode because of high PT distance");
      disableSteadyMode(now);
    } else if (std::abs(error.getY() + 2 * velocity.getVelocityY()) > 0.05 && person.getHead().yMin() < 0.05) {
      // Needs both a vertical error that stays above 0.05 with the look-ahead and a head whose top
      // is within 0.05 of the picture's upper edge.
      directorLogger().info("Disabling steady mode because of low head room");
      disableSteadyMode(now);
    }
  }
  lastTrackingPoint_ = trackingPoint;
  if (!isSteady()) return computePTVelocity(error, state);
  return steadyCorrection(target, state);
}

// Corrects towards the anchor instead of the live tracking point, so small movements of the person
// do not move the camera. Call it only while an anchor is set. Without a state or a usable anchor
// it returns no movement and the camera rests.
PTMovement HeadTracker::steadyCorrection(const Point& target, const ptz::PTZState* state) {
  if (state == nullptr || steadyAnchor_->fov() == 0) return {};
  const std::optional<Point> found = computeAbsoluteSteadyError(*steadyAnchor_, target, *state);
  if (!found) return {};
  // Catches up when the error could not be measured on entry, for example because the camera had
  // not reported a position yet.
  if (!correctionDirectionsSet_) setCorrectionDirections(*found);
  // A dead band with hysteresis: a correction starts beyond 0.039 and runs until the error is under 0.024.
  Point error = *found;
  // An error of 0.03 leaves a resting axis at rest but keeps a moving one going; at 0.02 the
  // moving one stops too. With a single threshold, an error hovering around it would switch the
  // motor on and off.
  if (std::abs(error.getX()) < (panResting_ ? kSteadyStartDeadBand : kSteadyStopDeadBand)) error.setX(0);
  panResting_ = error.getX() == 0;
  if (std::abs(error.getY()) < (tiltResting_ ? kSteadyStartDeadBand : kSteadyStopDeadBand)) error.setY(0);
  tiltResting_ = error.getY() == 0;
  return computePTVelocity(error, state);
}

std::optional<Point> HeadTracker::computeAbsoluteSteadyError(const PTZPosition& anchor, const Point& target,
                                                             const ptz::PTZState& state) const {
  const std::optional<PTZPosition> current = state.getCurrentPosition();
  // The projection divides by the camera's own field of view, which is 0 before some cameras' first read.
  if (!current || current->fov() == 0) return std::nullopt;
  // Where the anchor appears in the current picture. The result changes as the camera moves, which
  // is what lets the correction close.
  const Point p = geometry::MathUtils::absoluteToFramePoint(anchor, *current, state.getFrameAspectRatio());
  const Point error = blockedZeroed(target.difference(p));
  // A projection without a finite result counts as no measurement: the camera rests for this step,
  // and no correction direction is derived from it.
  if (!std::isfinite(error.getX()) || !std::isfinite(error.getY())) return std::nullopt;
  return error;
}

// The signs must match those in computePTVelocity, or the safety check would stop each correction
// at its first step. An error of (0.05, 0) gives pan direction -1 and marks tilt as done.
void HeadTracker::setCorrectionDirections(const Point& error) {
  // The signs of the speeds that would close the error; an axis without one is done from the start.
  panCorrectionDirection_ = signOf(-error.getX());
  tiltCorrectionDirection_ = signOf(error.getY());
  panCorrectionDone_ = panCorrectionDirection_ == 0;
  tiltCorrectionDone_ = tiltCorrectionDirection_ == 0;
  correctionDirectionsSet_ = true;
}

// Speed is the error divided by the time in which it should be closed. With an adjust time of 0.5,
// an error of 0.1 gives pan -0.2; a picture narrower than 20 degrees shortens the time to 0.35 and
// gives about -0.29, one wider than 40 degrees gives -0.125.
PTMovement HeadTracker::computePTVelocity(const Point& error, const ptz::PTZState* state) const {
  double panTime = config_.panAdjustTime;
  double tiltTime = config_.tiltAdjustTime;
  if (state != nullptr) {
    // Narrow pictures react faster, wide ones slower.
    const double fov = state->getHorizontalFOV();
    if (fov < kNarrowFov) {
      panTime *= 0.7;
      tiltTime *= 0.7;
    } else if (fov > kWideFov) {
      panTime *= 1.6;
      tiltTime *= 1.6;
    }
  }
  double pan = clampSpeed(-error.getX() / panTime, config_.maxPanSpeed);
  if (std::abs(pan) < config_.minPanSpeed) pan = 0;
  // Starting needs more speed than continuing. With a minimum of 0.01 and a start speed of 0.03, a
  // wanted 0.02 is kept if the axis already moves but dropped if it rests. This compares with the
  // speed last sent, after slowing and limits.
  if (std::abs(panSpeed_) < config_.minPanSpeed && std::abs(pan) < config_.minPanStartSpeed) pan = 0;
  double tilt = clampSpeed(error.getY() / tiltTime, config_.maxTiltSpeed);
  if (std::abs(tilt) < config_.minTiltSpeed) tilt = 0;
  if (std::abs(tiltSpeed_) < config_.minTiltSpeed && std::abs(tilt) < config_.minTiltStartSpeed) tilt = 0;
  return {pan, tilt};
}

double HeadTracker::computeZoom(const tracking::Person& person, const ptz::PTZController& controller,
                                const ptz::PTZState* state, double targetHeadHeight, std::int64_t now) {
  // Returns before the exit check below, so with zoom blocked the head size cannot end steady
  // mode.
  if (blockedAxes_.zoom()) return 0;
  const double height = person.getHeadHeight().value();
  const double ratio = nanMax(targetHeadHeight / height, height / targetHeadHeight);
  if (ratio < kZoomDeadZone) return 0;
  // Positive zooms in. With target 0.3, head 0.25 and factor 1.375, the ratio 1.2 is beyond the
  // dead zone and the speed is 0.05 * 1.375 = 0.069, just above a minimum of 0.05.
  double zoom = clampSpeed((targetHeadHeight - height) * config_.baseZoomSpeed, config_.maxZoomSpeed);
  if (std::abs(zoom) < config_.minZoomSpeed) zoom = 0;
  if (isSteady() && ratio > kSteadyZoomExitRatio) {
    const double minimum = nanMax(controller.getMinZoomSpeed(), config_.minZoomSpeed);
    // Steady mode is given up only if zooming can improve something. At the zoom limit, or without
    // a state to tell, the mode stays.
    const bool onLimit = state == nullptr || state->isCloseToZoomLimit(zoom > 0);
    if (std::abs(zoom) > minimum && !onLimit) {
      directorLogger().info("Disabling steady mode because of high zoom distance (head size ratio: %.2f)", ratio);
      disableSteadyMode(now);
    }
  }
  // Asks again because the block above may have just ended steady mode; the zoom then starts in
  // this same step.
  return isSteady() ? 0 : zoom;
}

// Scales pan and tilt only. After steady mode the factor grows with the cube of the elapsed share
// of the resume time: 0.05 at the start, about 0.17 half way and 1 at the end, so the camera sets
// off gently. Outside that time it is 1.
double HeadTracker::getSlowFactor(std::int64_t now) const {
  if (isSteady() && enteredSlowly_) return 0.5;
  if (steadyExitedAt_ == -1) return 1;
  const double x = static_cast<double>(now - steadyExitedAt_) / (1e9 * config_.steadyResumeTimeSeconds);
  if (x < 0 || x > 1) return 1;
  return 0.95 * cube(x) + 0.05;
}

PTZMovement HeadTracker::applySteadyCorrectionSafety(const PTZMovement& movement, std::int64_t now) {
  if (!isSteady()) return movement;
  // Never zoom, correct only towards the initial error, stop an axis for good once it would reverse, and freeze
  // completely after 2 s.
  if (now - steadyEnteredAt_ >= kSteadyCorrectionNanos || !correctionDirectionsSet_) return {};
  double pan = movement.panSpeed();
  // A speed of 0 does not finish an axis, so it may pause in the dead band and go on. With
  // direction 1, the speeds 0.1, 0, 0.05, -0.02, 0.03 come out as 0.1, 0, 0.05, 0, 0: the reversal
  // ends the axis for the rest of this steady period.
  if (panCorrectionDone_) {
    pan = 0;
  } else if (pan != 0 && signOf(pan) != panCorrectionDirection_) {
    panCorrectionDone_ = true;
    pan = 0;
  }
  double tilt = movement.tiltSpeed();
  if (tiltCorrectionDone_) {
    tilt = 0;
  } else if (tilt != 0 && signOf(tilt) != tiltCorrectionDirection_) {
    tiltCorrectionDone_ = true;
    tilt = 0;
  }
  return {pan, tilt, 0};
}

void HeadTracker::update(const PTZMovement& movement, const std::optional<PTMovement>& panTilt, std::int64_t now) {
  // These are the speeds as sent; the start thresholds, the zoom centring and the steady entry
  // read them.
  panSpeed_ = movement.panSpeed();
  tiltSpeed_ = movement.tiltSpeed();
  zoomSpeed_ = movement.zoomSpeed();
  lastMovement_ = panTilt ? PTZMovement(panTilt->panSpeed(), panTilt->tiltSpeed(), 0) : movement;
  // The smoothed values take the unslowed pan and tilt when given, so they show how much movement
  // the framing asks for, not how much the limits let through.
  smoothedPan_.update(panTilt ? panTilt->panSpeed() : movement.panSpeed(), now);
  smoothedTilt_.update(panTilt ? panTilt->tiltSpeed() : movement.tiltSpeed(), now);
  smoothedZoom_.update(movement.zoomSpeed(), now);
}

// Entry needs the conditions to hold without a break for the whole entry time; one failed step
// clears the candidate time and the wait starts over.
void HeadTracker::checkSteadyMode(const ptz::PTZState* state, const tracking::Person& person, std::int64_t now) {
  if (isSteady() || config_.steadyRadius <= 0) return;
  if (!shouldEnterSteadyMode(state, now, person)) {
    steadyCandidateSince_ = -1;
    return;
  }
  if (steadyCandidateSince_ == -1) {
    steadyCandidateSince_ = now;
    return;
  }
  if (now - steadyCandidateSince_ < kSteadyEntryNanos) return;
  // Still zooming: wait, keeping the candidate time.
  if (std::abs(zoomSpeed_) >= 0.08 && !(state == nullptr || state->isCloseToZoomLimit(zoomSpeed_ > 0))) return;
  // Entering now would only lead to leaving again at the next step, so the wait starts from the
  // beginning.
  if (wouldExitSteadyModeDueToPtDistanceImmediately(person)) {
    steadyCandidateSince_ = -1;
    return;
  }
  // Without a mean position the anchor is all zeros. Steady mode still begins, but
  // steadyCorrection sees the zero field of view and the camera just holds still.
  const PTZPosition anchor = person.getMeanPtzPosition().value_or(PTZPosition(0, 0, 0));
  enableSteadyMode(anchor, shouldEnterSteadyModeSlowly(state, anchor), now);
  // Comes after enableSteadyMode, which clears the directions. If the error cannot be measured
  // here, the first correction step sets them.
  if (state != nullptr && anchor.fov() != 0) {
    const std::optional<Point> error = computeAbsoluteSteadyError(anchor, zoomCentred(getTargetPoint(person)), *state);
    if (error) setCorrectionDirections(*error);
  }
  directorLogger().info("Steady mode activated %s %s %s", core::formatDouble(panSpeed_), core::formatDouble(tiltSpeed_),
                        core::formatDouble(zoomSpeed_));
}

bool HeadTracker::shouldEnterSteadyMode(const ptz::PTZState* state, std::int64_t now,
                                        const tracking::Person& person) const {
  // A resume ramp must have finished first, since it holds the camera back while the person may
  // still be off target.
  if (getSlowFactor(now) < 1) return false;
  const double headHeight = person.getHeadHeight().value();
  if (state == nullptr) {
    // Without camera angles, low smoothed speeds must do as the sign of calm. The allowed speed
    // grows with the head: 0.035 for a head height of 0.5, and 0.021 for heights of 0.3 and below.
    const double m = nanMax(0.3, headHeight);
    return std::abs(smoothedPan_.value()) < 0.07 * m && std::abs(smoothedTilt_.value()) < 0.07 * m;
  }
  const std::int64_t notSeenSince = person.getBody().notSeenSince();
  if (notSeenSince != -1 && notSeenSince < now) return false;
  const double pan = state->getPanAngle();
  const double tilt = state->getTiltAngle();
  const double hf = state->getHorizontalFOV();
  const double vf = state->getVerticalFOV();
  // The share of the picture the person may have wandered over. Radius 0.1 and head height 0.3
  // give min(0.18, 0.48, 0.48) = 0.18; with a horizontal field of view of 0.5 rad, the pan range
  // may then span 0.09 rad.
  const double r = nanMin(nanMin(1.8 * config_.steadyRadius, 1.6 * headHeight), 0.48);
  const tracking::Person::PtzRange range = person.getPtzRange();
  if (range.maxPan - range.minPan > hf * r || range.maxTilt - range.minTilt > vf * r) return false;
  // The whole recent range inside the current picture; NaN (no positions yet) is not inside.
  return range.minPan >= pan - hf / 2 && range.maxPan <= pan + hf / 2 && range.minTilt >= tilt - vf / 2 &&
         range.maxTilt <= tilt + vf / 2;
}

// Tells whether the camera is still moving away from the anchor, in which case getSlowFactor
// halves the correction speeds. An anchor at pan 0.2, a camera at 0.1 and a speed of -0.05 give a
// negative product, so the entry is slow.
bool HeadTracker::shouldEnterSteadyModeSlowly(const ptz::PTZState* state, const PTZPosition& anchor) const {
  if (!(anchor.fov() > 0) || state == nullptr) return false;
  const std::optional<PTZPosition> current = state->getCurrentPosition();
  if (!current) return false;
  // Moving away from the anchor on either axis.
  return (anchor.pan() - current->pan()) * panSpeed_ < 0 || (anchor.tilt() - current->tilt()) * tiltSpeed_ < 0;
}

// Applies the same distance test as computePanAndTilt to the current step, before any steady state
// is set. A tracking point that is not initialized cannot object to entering.
bool HeadTracker::wouldExitSteadyModeDueToPtDistanceImmediately(const tracking::Person& person) {
  const tracking::TrackingPoint trackingPoint = person.getTrackingPoint();
  if (!trackingPoint.initialized()) return false;
  const Point target = zoomCentred(getTargetPoint(person));
  const Point error = blockedZeroed(target.difference(getTrackingPoint(person).clamp(0, 1)));
  return isTooFarForSteadyMode(error.getX(), error.getY(), trackingPoint);
}

void HeadTracker::enableSteadyMode(const PTZPosition& anchor, bool slowly, std::int64_t now) {
  steadyAnchor_ = anchor;
  steadyCandidateSince_ = -1;
  steadyEnteredAt_ = now;
  enteredSlowly_ = slowly;
  // Both axes begin at rest, so a correction starts only if the error exceeds the larger dead
  // band. The directions below are cleared so that none carries over from an earlier steady
  // period.
  panResting_ = true;
  tiltResting_ = true;
  correctionDirectionsSet_ = false;
  panCorrectionDirection_ = 0;
  tiltCorrectionDirection_ = 0;
  panCorrectionDone_ = false;
  tiltCorrectionDone_ = false;
  onUpdateSteady(true);
}

void HeadTracker::disableSteadyMode(std::int64_t now) {
  if (!isSteady()) return;
  // Must be computed before the entry time is reset below. After a long enough hold the speeds
  // ramp up from here; after a short one -1 drops the ramp and following resumes at full speed at
  // once.
  steadyExitedAt_ = now - steadyEnteredAt_ >= kResumeRampAfterNanos ? now : -1;
  steadyAnchor_.reset();
  steadyEnteredAt_ = -1;
  correctionDirectionsSet_ = false;
  panCorrectionDirection_ = 0;
  tiltCorrectionDirection_ = 0;
  panCorrectionDone_ = false;
  tiltCorrectionDone_ = false;
  // Called last, when the steady state is already cleared, so the hook sees the mode as ended.
  onUpdateSteady(false);
}

}  // namespace tavo::director
