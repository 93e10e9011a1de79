/*
 * Turns the tracked head, or an estimate taken from the raw poses, into camera movements and focus
 * commands. tryTracking gets a movement from the head tracker, sends it and then sets the focus;
 * tryFallback feeds a movement of its own into the same head tracker, so the smoothing carries
 * over between the two. While it computes, the head tracker calls back into the director for its
 * points, its limit and its steady-mode message. Both steps compute under mutex_ and send after
 * releasing it, and the public calls that read or change the settings or the head tracker take the
 * same lock.
 */
#include "director/head_tracking_director.h"

#include <cmath>

#include "detection/pose/head_find.h"
#include "director/director_logger.h"

namespace tavo::director {
namespace {

using geometry::Point;
using ptz::PTZMovement;
using tracking::HeadDirection;

// isFramingStable compares the size of the pan, tilt and zoom speeds with this; a speed of exactly
// 0.001 already counts as moving.
constexpr double kStillSpeed = 0.001;
// Stands in for a steady radius of 0, with which hardly any head position could pass the distance
// check.
constexpr double kDefaultFramingRadius = 0.05;
// The fallback aims the head at this point.
constexpr double kFallbackX = 0.5;
constexpr double kFallbackY = 0.4;

// Gives null both for a null tracker and for a tracker of another kind, so one null check in the
// callers covers both.
const tracking::PersonTracker* asPersonTracker(const tracking::Tracker* tracker) {
  return dynamic_cast<const tracking::PersonTracker*>(tracker);
}

// A notSeenSince of -1 means the body is not missing at the moment, so it must not enter the
// subtraction. The limit itself counts as unseen: missing since 1,000,000,000 and now
// 1,100,000,000 gives exactly 100,000,000 ns and returns true.
bool unseenFor100Millis(const tracking::Person& person, std::int64_t now) {
  const std::int64_t notSeenSince = person.getBody().notSeenSince();
  return notSeenSince != -1 && now - notSeenSince >= HeadTrackingDirector::kUnseenNanos;
}

// Subscribes with an empty observer and lets go of the returned handle, so nothing here reacts to
// how the focus command ends.
void fireAndForget(ptz::Completion completion) {
  completion.subscribe(runtime::Observer<std::monostate>{}).release();
}

}  // namespace

// The settings must not be null. The base class gets a copy of the pointer before the member takes
// it over by move, and headTracker_ is declared after settings_, so trackerConfig can already read
// *settings_. Changing the declaration order of those two members would break this.
HeadTrackingDirector::HeadTrackingDirector(preferences::PreferencesService& preferencesService,
                                           core::Stopwatch& stopwatch, std::shared_ptr<const Settings> settings,
                                           std::int64_t deviceId, live::StateStreamingService& stateStreamingService)
    : TrackingDirector(stopwatch, settings, deviceId, stateStreamingService),
      preferencesService_(preferencesService),
      stopwatch_(stopwatch),
      stateStreamingService_(stateStreamingService),
      deviceId_(deviceId),
      settings_(std::move(settings)),
      headTracker_(*this, trackerConfig(*settings_)) {
  headTracker_.setBlockedAxes(settings_->blockedAxes());
  headTracker_.setAreaLimiter(&areaLimiter());
  areaLimiter().hideBorders();
}

HeadTrackingDirector::~HeadTrackingDirector() = default;

std::unique_ptr<HeadTrackingDirector> HeadTrackingDirector::create(preferences::PreferencesService& preferencesService,
                                                                   core::Stopwatch& stopwatch,
                                                                   std::shared_ptr<const Settings> settings,
                                                                   std::int64_t deviceId,
                                                                   live::StateStreamingService& stateStreamingService) {
  // The flag is read before the pointer is moved into the new director; afterwards it may no
  // longer be dereferenced.
  if (settings->ruleOfThirds()) {
    return std::make_unique<RuleOfThirdsHeadTrackingDirector>(preferencesService, stopwatch, std::move(settings),
                                                              deviceId, stateStreamingService);
  }
  return std::make_unique<PointHeadTrackingDirector>(preferencesService, stopwatch, std::move(settings), deviceId,
                                                     stateStreamingService);
}

HeadTrackerConfig HeadTrackingDirector::trackerConfig(const Settings& settings) {
  return HeadTrackerConfig::build(settings.sensitivity(), settings.steadyRadius(), settings.steadyResumeTimeSeconds());
}

// Runs inside the head tracker calls that change steady mode, and those are made with mutex_ held.
// Nothing reached from sendState may call a locking method of this director on the same thread,
// since std::mutex cannot be taken twice.
void HeadTrackingDirector::HeadTrackerImpl::onUpdateSteady(bool enabled) {
  director_.stateStreamingService_.sendState(live::SteadyModeStateDto{director_.deviceId_, enabled});
}

// Returns false before anything is sent or stored when there is no usable target; true means that
// a movement went to the controller.
bool HeadTrackingDirector::tryTracking(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                                       std::int64_t now) {
  const tracking::PersonTracker* personTracker = asPersonTracker(tracker);
  if (personTracker == nullptr || !personTracker->hasPersons()) return false;
  const std::shared_ptr<tracking::Person> person = personTracker->getTargetPerson();
  if (person == nullptr || unseenFor100Millis(*person, now)) return false;
  // A pose model can emit NaN; it would stay in the smoothers for good, so such a person counts as unseen.
  const tracking::TrackingPoint trackingPoint = person->getTrackingPoint();
  if (!std::isfinite(trackingPoint.getX()) || !std::isfinite(trackingPoint.getY()) ||
      !std::isfinite(person->getHeadHeight().value())) {
    return false;
  }
  std::shared_ptr<const Settings> settings;
  PTZMovement movement;
  {
    std::lock_guard lock(mutex_);
    // Keeps this step's settings alive past the lock, so updateFocus works with the same values
    // even if setConfig replaces them meanwhile.
    settings = settings_;
    // Looked up again on each step, so a newly saved size for the shot is used from the next step
    // on.
    const double targetHeadHeight = preferencesService_.recallShotSize(settings->targetShotSize());
    // Calls back into getTargetPoint, getTrackingPoint and limitMovement with the lock held. Those
    // must use currentSettings(), because settings() would lock a second time.
    movement = headTracker_.track(*person, controller, targetHeadHeight, now);
  }
  controller.setMovement(movement);
  updateFocus(*person, controller, *settings);
  targetVelocityX_ = trackingPoint.getVelocityX();
  targetVelocityY_ = trackingPoint.getVelocityY();
  return true;
}

// Refuses when the operator works by hand or has deselected the target, when losing the target
// should bring the camera home, and when the last poses give no finite head position. A refusal
// leaves the head tracker and the camera untouched.
bool HeadTrackingDirector::tryFallback(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                                       std::int64_t now) {
  const tracking::PersonTracker* personTracker = asPersonTracker(tracker);
  if (personTracker == nullptr || personTracker->isTargetManuallyDeselected() ||
      personTracker->getTrackingMode() == records::TrackingMode::MANUAL) {
    return false;
  }
  const std::shared_ptr<const Settings> settings = this->settings();
  if (settings->panicBehavior() == geometry::PanicBehaviorType::RETURN_TO_HOME) return false;
  const std::shared_ptr<const detection::pose::PoseEstimatorResult> result = personTracker->getLastResult();
  if (result == nullptr) return false;
  const std::optional<detection::KeyPoint> head = detection::pose::HeadFind::headFind(*result);
  if (!head || !std::isfinite(head->x()) || !std::isfinite(head->y())) return false;
  directorLogger().info("Head find estimate: %s", head->toString());
  // A blocked axis gets an error of 0 and so asks for no speed, while the other axis still
  // corrects.
  const double dx = settings->blockedAxes().pan() ? 0.0 : kFallbackX - head->x();
  const double dy = settings->blockedAxes().tilt() ? 0.0 : kFallbackY - head->y();
  PTZMovement smoothed;
  {
    std::lock_guard lock(mutex_);
    // The gain turns a distance in the picture into a speed. With a tiltAdjustTime of 0.63125 it
    // is about 1.014, so a head at (0.6, 0.2) has dx = -0.1 and dy = 0.2 and gives pan 0.101 and
    // tilt 0.203. Pan takes the opposite sign of dx because a head right of the aim needs a
    // positive pan.
    const double k = 0.64 / headTracker_.config().tiltAdjustTime;
    const PTZMovement movement(-dx * k, dy * k, 0);
    directorLogger().info("Head find movement: %s", movement.toString());
    headTracker_.update(movement, std::nullopt, now);
    // The estimate belongs to no tracked person, so a steady mode held for the lost target has to
    // end here.
    headTracker_.disableSteadyMode(now);
    // The camera eases towards the estimate rather than jumping to the raw speed.
    smoothed = PTZMovement(headTracker_.smoothedPan(), headTracker_.smoothedTilt(), 0);
  }
  // This movement did not come out of track(), so the area limiter is applied here before sending.
  controller.setMovement(areaLimiter().limit(smoothed));
  return true;
}

// Coordinates are set for a head turned away or sideways; a weak face score or a head facing the
// camera leaves the choice to the camera's autofocus.
void HeadTrackingDirector::updateFocus(const tracking::Person& person, ptz::StatefulPTZController& controller,
                                       const Settings& settings) {
  if (!settings.focusAssistEnabled()) return;
  // Written as a negated comparison so that a NaN score also takes the autofocus path. The
  // widening to double matters at the edge: the float 0.4f is slightly above the double 0.4 and
  // passes.
  if (!(static_cast<double>(person.getFace().score()) > 0.4)) {
    fireAndForget(controller.setAutoFocus(true));
    return;
  }
  switch (person.getHeadDirection()) {
    case HeadDirection::BACKWARD: {
      const tracking::TrackingPoint point = person.getTrackingPoint();
      controller.setAutoFocusCoordinates(point.getX(), point.getY());
      return;
    }
    case HeadDirection::LEFT: {
      const tracking::TrackingPoint ear = person.getLeftEar();
      controller.setAutoFocusCoordinates(ear.getX(), ear.getY());
      return;
    }
    case HeadDirection::RIGHT: {
      const tracking::TrackingPoint ear = person.getRightEar();
      controller.setAutoFocusCoordinates(ear.getX(), ear.getY());
      return;
    }
    case HeadDirection::FORWARD:
      break;
  }
  fireAndForget(controller.setAutoFocus(true));
}

PTZMovement HeadTrackingDirector::getLastMovement() const {
  std::lock_guard lock(mutex_);
  return headTracker_.lastMovement();
}

bool HeadTrackingDirector::isManuallyDeselected(const tracking::Tracker* tracker) const {
  const tracking::PersonTracker* personTracker = asPersonTracker(tracker);
  return personTracker != nullptr && personTracker->isTargetManuallyDeselected();
}

void HeadTrackingDirector::onPaused() {
  std::lock_guard lock(mutex_);
  headTracker_.disableSteadyMode(-1);
}

// Judges two things in turn, the distance of the head from its target and the speeds the head
// tracker last computed. It sends nothing and does not move the target on.
bool HeadTrackingDirector::isFramingStable(const tracking::Tracker* tracker) {
  const tracking::PersonTracker* personTracker = asPersonTracker(tracker);
  if (personTracker == nullptr) return false;
  const std::shared_ptr<tracking::Person> person = personTracker->getTargetPerson();
  if (person == nullptr || unseenFor100Millis(*person, stopwatch_.nanoTime())) return false;
  std::lock_guard lock(mutex_);
  const double radius = settings_->steadyRadius() == 0 ? kDefaultFramingRadius : settings_->steadyRadius();
  // In steady mode the point kept by the head tracker is judged instead of the live one. Otherwise
  // the live point is clamped into the picture, so a head at x = 1.1 is judged at 1.0.
  const Point point = headTracker_.isSteady() && headTracker_.lastTrackingPoint()
                          ? *headTracker_.lastTrackingPoint()
                          : getTrackingPoint(*person).clamp(0, 1);
  if (point.distance(getFramingStabilityTargetPoint(*person)) > radius) return false;
  return std::abs(headTracker_.panSpeed()) < kStillSpeed && std::abs(headTracker_.tiltSpeed()) < kStillSpeed &&
         std::abs(headTracker_.zoomSpeed()) < kStillSpeed;
}

// Updates this director in place and cannot change its kind, so the caller has to check isKindOf
// first and build a new director when it returns false.
void HeadTrackingDirector::setConfig(std::shared_ptr<const Settings> settings) {
  std::lock_guard lock(mutex_);
  // Must run before settings_ is replaced, or the new settings would be compared with themselves
  // and steady mode would survive a new target.
  if (!(settings->target() == settings_->target()) || settings->targetShotSize() != settings_->targetShotSize()) {
    headTracker_.disableSteadyMode(stopwatch_.nanoTime());
  }
  settings_ = settings;
  TrackingDirector::setConfig(settings_);
  areaLimiter().hideBorders();
  headTracker_.setConfig(trackerConfig(*settings_));
  headTracker_.setBlockedAxes(settings_->blockedAxes());
}

void HeadTrackingDirector::exitSteadyMode() {
  std::lock_guard lock(mutex_);
  headTracker_.disableSteadyMode(stopwatch_.nanoTime());
}

void HeadTrackingDirector::stopMovementTrackingState() {
  std::lock_guard lock(mutex_);
  headTracker_.update(PTZMovement(0, 0, 0), std::nullopt, stopwatch_.nanoTime());
}

// Hands out shared ownership, so the caller's settings stay valid and unchanged after a later
// setConfig.
std::shared_ptr<const HeadTrackingDirector::Settings> HeadTrackingDirector::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

bool HeadTrackingDirector::isSteady() const {
  std::lock_guard lock(mutex_);
  return headTracker_.isSteady();
}

PTZMovement HeadTrackingDirector::headTrackerMovement() const {
  std::lock_guard lock(mutex_);
  return PTZMovement(headTracker_.panSpeed(), headTracker_.tiltSpeed(), headTracker_.zoomSpeed());
}

Point HeadTrackingDirector::getTrackingPoint(const tracking::Person& person) {
  const tracking::TrackingPoint point = person.getTrackingPoint();
  return {point.getX(), point.getY()};
}

Point PointHeadTrackingDirector::getFramingStabilityTargetPoint(const tracking::Person&) {
  return currentSettings().target();
}

Point PointHeadTrackingDirector::getTargetPoint(const tracking::Person&) {
  return currentSettings().target();
}

// Prefers the target the last tracking step really used, which may still be on its way to a third.
// Before the first step it computes the ideal point without storing it, so a stability question
// does not start the glide.
Point RuleOfThirdsHeadTrackingDirector::getFramingStabilityTargetPoint(const tracking::Person& person) {
  if (lastTargetPoint_) return *lastTargetPoint_;
  return calculator_.getIdealTargetPoint(person.getHeadDirection(), getTrackingPoint(person), headTracker().panSpeed());
}

Point RuleOfThirdsHeadTrackingDirector::getTargetPoint(const tracking::Person& person) {
  // Remembered so that the stability check measures against the same point that steered the
  // camera.
  lastTargetPoint_ = calculator_.getTargetPoint(person.getHeadDirection(), getTrackingPoint(person),
                                                headTracker().panSpeed(), currentSettings().sensitivity());
  return *lastTargetPoint_;
}

}  // namespace tavo::director
