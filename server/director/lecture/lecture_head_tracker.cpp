/*
 * Runs one tracking step at a time: it takes over new settings, refreshes the border limits,
 * chooses the shot and lets the base class turn the person into a movement. The shot must be
 * stored before the base step, because getTargetPoint answers from lastResult_. The resulting
 * movement goes back to the shot's detector, so it can affect the shot of the next step at the
 * earliest.
 */
#include "director/lecture/lecture_head_tracker.h"

#include "director/director_logger.h"
#include "ptz/stateful_ptz_controller.h"

namespace tavo::director::lecture {
namespace {

// Never null and never handed out, so the pointer comparison in track sees the caller's first
// snapshot as new and applies it.
const std::shared_ptr<const LectureSettings>& defaultSettings() {
  static const auto instance = std::make_shared<const LectureSettings>();
  return instance;
}

}  // namespace

LectureHeadTracker::LectureHeadTracker()
    : HeadTracker(HeadTrackerConfig::build(0.5f, 0.2, 0.5)), settings_(defaultSettings()) {}

ptz::PTZMovement LectureHeadTracker::track(const tracking::Person& person, const StateArgs& args, std::int64_t now) {
  // A new snapshot is new settings, even with equal values.
  if (args.settings != settings_) {
    settings_ = args.settings;
    updateConfig(*settings_);
  }
  deviceId_ = args.deviceId;
  service_ = &args.service;
  if (areaLimiter_ == nullptr) {
    areaLimiter_ = args.service.createAreaLimiter(args.deviceId);
    setAreaLimiter(areaLimiter_.get());
    areaLimiter_->hideBorders();
  }
  const auto* stateful = dynamic_cast<const ptz::StatefulPTZController*>(&args.controller);
  if (const std::shared_ptr<ptz::PTZState> state = stateful != nullptr ? stateful->getState() : nullptr) {
    // The aliasing pointer points at the borders but shares ownership of the whole snapshot, which
    // stays alive for as long as the limiter holds it.
    areaLimiter_->update(state, std::shared_ptr<const geometry::BorderLimits>(settings_, &settings_->borderLimits()));
  } else {
    directorLogger().warn("Controller is not stateful");
  }
  const AdaptiveShotSizeResult result = adaptiveShotSize_.updateAndGet(*settings_, now);
  if (!(result == lastResult_)) {
    // The log needs the old shot as well, so lastResult_ is overwritten only after this block.
    if (isSteady()) {
      directorLogger().info("Disabling steady mode due to adaptive shot size change from %s to %s",
                            lastResult_.toString(), result.toString());
      disableSteadyMode(now);
    }
    lastResult_ = result;
  }
  const ptz::PTZMovement movement = HeadTracker::track(person, args.controller, result.targetHeadHeight, now);
  adaptiveShotSize_.detector().push(now, movement);
  return movement;
}

void LectureHeadTracker::updateConfig(const LectureSettings& settings) {
  setConfig(HeadTrackerConfig::build(settings.trackingSensitivity(), settings.trackingSteadyRadius(),
                                     settings.steadyResumeTimeSeconds()));
  if (areaLimiter_ != nullptr) areaLimiter_->hideBorders();
}

geometry::Point LectureHeadTracker::getTargetPoint(const tracking::Person&) {
  return lastResult_.targetPoint;
}

geometry::Point LectureHeadTracker::getTrackingPoint(const tracking::Person& person) {
  const tracking::TrackingPoint point = person.getTrackingPoint();
  return {point.getX(), point.getY()};
}

ptz::PTZMovement LectureHeadTracker::limitMovement(const ptz::PTZMovement& movement, std::int64_t) {
  return movement;
}

void LectureHeadTracker::onUpdateSteady(bool enabled) {
  // Before the first track there is no device or service, and the change goes unannounced.
  if (deviceId_ && service_ != nullptr) service_->sendSteadyUpdate(*deviceId_, enabled);
}

}  // namespace tavo::director::lecture
