/*
 * Turns the framing error of the target horse into pan, tilt and zoom speeds and sends them to the
 * camera. A tracked step passes from the target check through the strategy's error, the adaptive
 * tuning, the per-axis speeds and the area limits; the result is stored in the strategy, where the
 * next step reads it as the last movement. When the target is missing, the step is left to the
 * strategy's fallback. Each step computes under the mutex and acts on the controller and the
 * streaming service after releasing it.
 */
#include "director/horse/horse_tracking_director.h"

#include <algorithm>
#include <cmath>

#include "director/horse/horse_course_tracking_strategy.h"

namespace tavo::director {
namespace {

using ptz::PTZMovement;

constexpr double kSteadyRadius = 0.0;
constexpr double kSteadyResumeSeconds = 0.5;

// Both the settings and the adaptive sensitivity get their tuning here, so a change of sensitivity
// leaves the two steady values as they are.
HeadTrackerConfig tuning(float sensitivity) {
  return HeadTrackerConfig::build(sensitivity, kSteadyRadius, kSteadyResumeSeconds);
}

// Gives null for a null tracker and for a tracker of another kind alike, and the callers treat
// both as having no horse.
const tracking::HorseTracker* asHorseTracker(const tracking::Tracker* tracker) {
  return dynamic_cast<const tracking::HorseTracker*>(tracker);
}

// One axis: proportional, capped, nothing below the least speed, and a still camera starts only on a clear error.
double axisSpeed(double raw, double minSpeed, double maxSpeed, double minStartSpeed, double lastSpeed) {
  // With speeds of 0.1 least, 0.3 start and 1.0 most, a raw 0.2 gives 0 from standstill but 0.2
  // when the last speed was 0.5, and a raw -3 gives -1. The most must not be negative, as
  // std::clamp needs ordered bounds. A raw NaN would pass through all the comparisons, so the
  // caller has to keep it out.
  double speed = std::clamp(raw, -maxSpeed, maxSpeed);
  if (std::fabs(speed) < minSpeed) speed = 0.0;
  if (std::fabs(lastSpeed) < minSpeed && std::fabs(speed) < minStartSpeed) speed = 0.0;
  return speed;
}

}  // namespace

// The configuration must not be null, as the initializers read it. They use the parameter and not
// config_, so they do not depend on the order of the members.
HorseTrackingDirector::HorseTrackingDirector(core::Stopwatch& stopwatch, std::shared_ptr<const Configuration> config,
                                             std::int64_t deviceId, live::StateStreamingService& stateStreamingService)
    : TrackingDirector(stopwatch, config, deviceId, stateStreamingService),
      stateStreamingService_(stateStreamingService),
      deviceId_(deviceId),
      config_(config),
      headTrackerConfig_(tuning(config->sensitivity())),
      adaptiveSensitivity_(config->sensitivity(), config->adaptivityStrength()),
      strategy_(buildTrackingStrategy(config, deviceId)) {}

std::unique_ptr<HorseTrackingStrategy> HorseTrackingDirector::buildTrackingStrategy(
    std::shared_ptr<const Configuration> config, std::int64_t deviceId) {
  // This may refer into the configuration, so it must not be read after the move in the last line.
  const records::HorseCourseSettings& course = config->course();
  if (course.enabled()) {
    return std::make_unique<HorseCourseTrackingStrategy>(geometry::CoursePath(course.points()), course.adherence(),
                                                         deviceId);
  }
  return std::make_unique<FrameHorseTrackingStrategy>(0.01, 0.03, std::move(config));
}

void HorseTrackingDirector::setConfig(std::shared_ptr<const Configuration> config) {
  // Built first: a course that fails leaves everything as it was.
  std::unique_ptr<HorseTrackingStrategy> strategy = buildTrackingStrategy(config, deviceId_);
  // Computed before locking as well, so that the lock covers little more than the assignments.
  HeadTrackerConfig tuned = tuning(config->sensitivity());
  AdaptiveSensitivity adaptive(config->sensitivity(), config->adaptivityStrength());
  {
    std::lock_guard lock(mutex_);
    // Copied and not moved, as the base class still needs the pointer below. lastStateSentNanos_
    // is left alone, so new settings do not bring the next state message forward.
    config_ = config;
    headTrackerConfig_ = tuned;
    adaptiveSensitivity_ = adaptive;
    // The old strategy goes, and with it its last movement and any search under way.
    strategy_ = std::move(strategy);
  }
  // Called after the lock is released: getLastMovement and onPaused take the same mutex, which is
  // not recursive, so base code reaching them from here under the lock would deadlock.
  TrackingDirector::setConfig(std::move(config));
  areaLimiter().hideBorders();
}

bool HorseTrackingDirector::isStateUnavailable() const {
  std::lock_guard lock(mutex_);
  return strategy_->isStateUnavailable();
}

// The caller shares ownership, so the settings it got stay valid and unchanged after a later
// setConfig.
std::shared_ptr<const HorseTrackingDirector::Configuration> HorseTrackingDirector::horseConfig() const {
  std::lock_guard lock(mutex_);
  return config_;
}

HeadTrackerConfig HorseTrackingDirector::headTrackerConfig() const {
  std::lock_guard lock(mutex_);
  return headTrackerConfig_;
}

AdaptiveSensitivity HorseTrackingDirector::adaptiveSensitivity() const {
  std::lock_guard lock(mutex_);
  return adaptiveSensitivity_;
}

bool HorseTrackingDirector::tryTracking(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                                        std::int64_t now) {
  const tracking::HorseTracker* horses = asHorseTracker(tracker);
  if (horses == nullptr) return false;
  // The target alone, without copying the list of horses on every step.
  const std::shared_ptr<tracking::HorseTrack> horse = horses->getTargetHorse();
  if (!horse) return false;
  // A value of -1 marks a target that is not missing, which is tracked whatever the clock reads.
  // Otherwise a target missed at time t is still tracked at t + 99'900'000 and given up at t +
  // 100'000'000.
  const std::int64_t notSeenSince = horse->box().notSeenSince();
  if (notSeenSince != -1 && now - notSeenSince >= kUnseenNanos) return false;

  // Held for the whole step, as computeMovement gets only the raw pointer.
  const std::shared_ptr<ptz::PTZState> state = controller.getState();
  PTZMovement movement;
  bool focusAssist = false;
  std::optional<live::HorseTrackingDirectorStateDto> message;
  {
    std::lock_guard lock(mutex_);
    movement = computeMovement(*horse, state.get(), now, message);
    // Copied out under the lock, since setConfig may replace config_ before the value is used
    // below.
    focusAssist = config_->focusAssistEnabled();
    // This must follow computeMovement, which still needs the previous movement to tell a still
    // camera from a moving one. What is stored is the limited movement, the one the camera gets. A
    // step without a usable error stores and sends zero speeds and still counts as tracked.
    strategy_->setLastMovement(movement);
    strategy_->onTrackingSuccess();
  }
  controller.setMovement(movement.panSpeed(), movement.tiltSpeed(), movement.zoomSpeed());
  if (focusAssist) {
    const tracking::TrackingBoundingBox& box = horse->box();
    controller.setAutoFocusCoordinates((box.xMin() + box.xMax()) / 2.0, (box.yMin() + box.yMax()) / 2.0);
  }
  targetVelocityX_ = horse->point().getVelocityX();
  targetVelocityY_ = horse->point().getVelocityY();
  if (message) stateStreamingService_.sendState(*message);
  return true;
}

PTZMovement HorseTrackingDirector::computeMovement(tracking::HorseTrack& horse, const ptz::PTZState* state,
                                                   std::int64_t now,
                                                   std::optional<live::HorseTrackingDirectorStateDto>& message) {
  std::optional<geometry::Point> diff = strategy_->getDiffVector(horse, state, now);
  // No finite error, no movement: a speed that is not a number never reaches the camera.
  if (!diff || !std::isfinite(diff->getX()) || !std::isfinite(diff->getY())) return PTZMovement(0, 0, 0);
  // Runs before the tuning is read, so a new sensitivity already applies to this step. It comes
  // after the error check, so a step without an error does not feed it.
  updateAdaptiveSensitivity(horse, now, message);
  const geometry::BlockedAxes& blocked = config_->blockedAxes();
  // A blocked axis gets a zero error, which axisSpeed turns into a zero speed.
  const double dx = blocked.pan() ? 0.0 : diff->getX();
  const double dy = blocked.tilt() ? 0.0 : diff->getY();
  const HeadTrackerConfig& c = headTrackerConfig_;
  const PTZMovement last = strategy_->getLastMovement();
  // The error points from the horse to where it belongs, so a horse right of its place has a
  // negative dx. With dx -0.2 and an adjust time of 0.5 the raw pan is 0.4, to the right. The
  // vertical error keeps its sign, as picture y grows downwards while positive tilt goes up.
  const double pan =
      axisSpeed(-dx / c.panAdjustTime, c.minPanSpeed, c.maxPanSpeed, c.minPanStartSpeed, last.panSpeed());
  const double tilt =
      axisSpeed(dy / c.tiltAdjustTime, c.minTiltSpeed, c.maxTiltSpeed, c.minTiltStartSpeed, last.tiltSpeed());
  const PTZMovement movement = areaLimiter().limit(PTZMovement(pan, tilt, computeZoomSpeed(horse)));
  if (strategy_->shouldLimitMovementAfterPanic()) return limitMovementAfterPanic(movement, now);
  return movement;
}

double HorseTrackingDirector::computeZoomSpeed(const tracking::HorseTrack& horse) const {
  if (config_->blockedAxes().zoom()) return 0.0;
  const HeadTrackerConfig& c = headTrackerConfig_;
  const double height = horse.box().yMax() - horse.box().yMin();
  // With a wanted height of 0.4, a box 0.6 high and a base speed of 1, this gives 1.5 * (0.4 -
  // 0.6) = -0.3: a box that is too tall zooms out.
  const double zoom =
      std::clamp(1.5 * c.baseZoomSpeed * (config_->targetShotSize() - height), -c.maxZoomSpeed, c.maxZoomSpeed);
  return std::fabs(zoom) < c.minZoomSpeed ? 0.0 : zoom;
}

void HorseTrackingDirector::updateAdaptiveSensitivity(tracking::HorseTrack& horse, std::int64_t now,
                                                      std::optional<live::HorseTrackingDirectorStateDto>& message) {
  if (!config_->useAdaptiveSensitivity()) return;
  const PTZMovement average = horse.slidingPtzMovement().getAverage(now);
  const double output = adaptiveSensitivity_.update(average.panSpeed(), average.tiltSpeed(), average.zoomSpeed(), now);
  // A value that is not a number keeps the tuning the camera has.
  if (std::isfinite(output)) headTrackerConfig_ = tuning(static_cast<float>(output));
  // Only the message is held back; the sensitivity and tuning above are updated on each adaptive
  // step.
  if (lastStateSentNanos_ && now - *lastStateSentNanos_ < kStateIntervalNanos) return;
  message = live::HorseTrackingDirectorStateDto{deviceId_, adaptiveSensitivity_.lastMaxSpeed(),
                                                adaptiveSensitivity_.lastSensitivityMultiplier(),
                                                adaptiveSensitivity_.lastOutputSensitivity()};
  // Stamped when the message is built; the caller sends it once the lock is released.
  lastStateSentNanos_ = now;
}

bool HorseTrackingDirector::tryFallback(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                                        std::int64_t now) {
  static_cast<void>(now);
  const std::shared_ptr<ptz::PTZState> state = controller.getState();
  std::optional<PTZMovement> send;
  bool handled = false;
  {
    std::lock_guard lock(mutex_);
    // The two results are separate: an empty send leaves the camera with its last command, while
    // the return value says whether the lost horse was dealt with.
    handled = strategy_->tryFallback(tracker, state.get(), *config_, areaLimiter(), send);
  }
  if (send) controller.setMovement(send->panSpeed(), send->tiltSpeed(), send->zoomSpeed());
  return handled;
}

PTZMovement HorseTrackingDirector::getLastMovement() const {
  std::lock_guard lock(mutex_);
  return strategy_->getLastMovement();
}

bool HorseTrackingDirector::isManuallyDeselected(const tracking::Tracker* tracker) const {
  const tracking::HorseTracker* horses = asHorseTracker(tracker);
  return horses != nullptr && horses->wasManuallyDeselected();
}

void HorseTrackingDirector::onPaused() {
  std::lock_guard lock(mutex_);
  // Keeps the step after a pause from going on with the old one; the course strategy drops its
  // search state and last movement here.
  strategy_->reset();
}

}  // namespace tavo::director
