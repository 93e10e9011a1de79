/*
 * Runs one lecture state per step and swaps it for the state it returns, if there is one. Calls
 * from other threads are parked in a mutex-guarded request record, which the step empties before
 * and after running the state, so the states are touched by the updating thread alone. Name, kind
 * and settings are published separately for readers.
 */
#include "director/lecture/lecture_director.h"

#include "director/director_logger.h"

namespace tavo::director::lecture {

// settings_ is declared before current_, so it copies the pointer before current_ moves it away.
LectureDirector::LectureDirector(std::int64_t deviceId, std::shared_ptr<const LectureSettings> settings,
                                 LectureDirectorService& service)
    : deviceId_(deviceId),
      service_(service),
      settings_(settings),
      stateName_(std::make_shared<const std::string>("Stage")),
      current_(std::move(settings)),
      state_(std::make_unique<LostLectureState>()) {}

LectureDirector::~LectureDirector() = default;

void LectureDirector::update(const tracking::PersonTracker* tracker, ptz::PTZController* controller) {
  applyRequests();
  if (controller == nullptr || isPaused()) return;
  const StateArgs args{tracker, current_, *controller, service_, deviceId_};
  std::unique_ptr<LectureState> next = state_->update(args);
  if (next != nullptr) {
    directorLogger().info("Transitioning state to %s", next->identity());
    // The new state gets its first step on the next update; this one just publishes its name.
    state_ = std::move(next);
  }
  publishState();
  // A step's own preset may have changed the settings or paused the director.
  applyRequests();
}

void LectureDirector::applyRequests() {
  Requests taken;
  {
    std::lock_guard lock(requestsMutex_);
    taken = std::move(requests_);
    // A moved-from optional stays engaged and the flag keeps its value, so without this the same
    // requests would be applied again.
    requests_ = {};
  }
  // Null in any other state; steady and adaptive requests taken then are dropped, not kept for
  // later.
  auto* tracking = dynamic_cast<TrackingLectureState*>(state_.get());
  if (taken.settings) {
    if (tracking != nullptr && taken.settings->trackingShotSize() != current_->trackingShotSize()) {
      tracking->headTracker().disableSteadyMode(*taken.settingsAt);
    }
    current_ = taken.settings;
  }
  if (tracking != nullptr) {
    if (taken.steadyExitAt) tracking->headTracker().disableSteadyMode(*taken.steadyExitAt);
    if (taken.adaptiveReset) tracking->headTracker().adaptiveShotSize().reset();
  }
}

void LectureDirector::publishState() {
  const std::string& name = state_->name();
  // Comparing first spares an allocation on steps that keep the name.
  if (*stateName_.load() != name) stateName_.store(std::make_shared<const std::string>(name));
  stateKind_.store(state_->kind());
}

void LectureDirector::setPaused(bool paused, bool stopMovement) {
  static_cast<void>(stopMovement);
  paused_.store(paused);
  if (!paused) return;
  std::lock_guard lock(requestsMutex_);
  requests_.steadyExitAt = -1;
}

void LectureDirector::setSettings(std::shared_ptr<const LectureSettings> settings, std::int64_t now) {
  settings_.store(settings);
  // A newer request replaces one that is still waiting.
  std::lock_guard lock(requestsMutex_);
  requests_.settings = std::move(settings);
  requests_.settingsAt = now;
}

void LectureDirector::exitSteadyMode() {
  const std::int64_t now = service_.nanoTime();
  std::lock_guard lock(requestsMutex_);
  requests_.steadyExitAt = now;
}

void LectureDirector::exitAdaptiveShotSize() {
  std::lock_guard lock(requestsMutex_);
  requests_.adaptiveReset = true;
}

void LectureDirector::hideBorders() {
  // A limiter of its own: the tracking state's belongs to the update thread.
  service_.createAreaLimiter(deviceId_)->hideBorders();
}

}  // namespace tavo::director::lecture
