/*
 * Fakes for components that play a role: audio analyzer, controller, directors, trackers, framer
 * and positional trigger. They answer from their own fields and count, record or log the requests
 * they get. Methods that learn a border find the controller through the device they are installed
 * on, ask it for the limits and keep the result as settings text, so learning shows up as a
 * settings change. A missing controller is reported as IllegalStateError.
 */
#include "devices/testing/fake_role_components.h"

#include <utility>

namespace tavo::devices::testing {

FakeAudioAnalyzer::FakeAudioAnalyzer(std::shared_ptr<EventLog> log)
    : FakeComponent(ComponentId::AUDIO_ANALYZER, std::move(log)) {}
FakeAudioAnalyzer::~FakeAudioAnalyzer() = default;
runtime::Stream<AudioAnalyzerResult> FakeAudioAnalyzer::getUpdates() const {
  return updates.stream();
}
// `label` is this class's field, which hides the inherited label() method.
detection::audio::AudioLabel FakeAudioAnalyzer::currentLabel() const {
  return label.load();
}

FakeControllerComponent::~FakeControllerComponent() = default;

void FakeControllerComponent::setController(std::shared_ptr<ptz::StatefulPTZController> controller) {
  std::lock_guard lock(mutex_);
  controller_ = std::move(controller);
}

// Hands out a shared pointer copied under the lock, so the caller's controller stays alive even if
// setController() replaces it meanwhile.
std::shared_ptr<ptz::StatefulPTZController> FakeControllerComponent::getController() const {
  std::lock_guard lock(mutex_);
  return controller_;
}

// Fetches the controller once and works on that copy. No controller, no state and no position all
// end in the same error, before any settings are touched.
void FakeControllerComponent::updateHomePosition() {
  auto controller = getController();
  auto state = controller ? controller->getState() : nullptr;
  auto position = state ? state->getCurrentPosition() : std::nullopt;
  if (!position) throw IllegalStateError("Controller has no position");
  auto home = "home=" + position->toString();
  // An unchanged position sets nothing, so repeating the call at the same place causes no further
  // settings change.
  if (value() != home) setSettings(FakeSettings::of(getId(), home));
}

// Having a controller is what counts here; the flag that FakeComponent keeps for setEnabled() is
// not consulted.
bool FakeControllerComponent::isEnabled() const {
  return getController() != nullptr;
}

template <typename Role>
FakeDirectorBase<Role>::~FakeDirectorBase() = default;

template <typename Role>
bool FakeDirectorBase<Role>::isTracking() const {
  return false;
}

// Counts the pause as active until the action ends, whether by completion or by error, so both
// callbacks must lower the count. They hold a plain `this`, so the director has to outlive the
// action.
template <typename Role>
void FakeDirectorBase<Role>::pauseForAction(ptz::Completion action) {
  ++pausesRequested_;
  // Raised before subscribing, since an action may finish during subscribeWith() and would
  // otherwise take the count below zero.
  ++activePauses_;
  runtime::Observer<std::monostate> observer;
  observer.onComplete = [this] { --activePauses_; };
  observer.onError = [this](std::exception_ptr) { --activePauses_; };
  action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
}

template <typename Role>
FakeTrackingDirector<Role>::~FakeTrackingDirector() = default;

template <typename Role>
geometry::BorderLimits FakeTrackingDirector<Role>::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

template <typename Role>
void FakeTrackingDirector<Role>::exitSteadyMode() {
  ++steadyExits_;
}

// Passes the present limits to the controller along with the border, so what was learned before is
// the starting point of the next call.
template <typename Role>
void FakeTrackingDirector<Role>::learnBorderLimit(geometry::Border border) {
  auto device = this->getDevice();
  auto controller = device ? controllerComponent(*device) : nullptr;
  if (!controller) throw IllegalStateError("No controller");
  auto learned = controller->learnBorderLimit(border, limits());
  {
    // Covers the assignment only: limits() above takes this same mutex, and so would any code
    // reached from setSettings() below that reads the limits.
    std::lock_guard lock(mutex_);
    limits_ = learned;
  }
  this->setSettings(FakeSettings::of(this->getId(), "limits=" + learned.toString()));
}

// The template bodies live in this .cpp, so a role used elsewhere needs its instantiation here or
// the link fails. AutoMoveDirectorRole gets only the base, without border learning.
template class FakeDirectorBase<HeadTrackingDirectorComponent>;
template class FakeDirectorBase<LectureDirectorRole>;
template class FakeDirectorBase<AutoMoveDirectorRole>;
template class FakeTrackingDirector<HeadTrackingDirectorComponent>;
template class FakeTrackingDirector<LectureDirectorRole>;

FakeHeadTrackingDirector::~FakeHeadTrackingDirector() = default;
bool FakeHeadTrackingDirector::isReadyForAutoCut() const {
  return ready.load();
}

FakeLectureDirector::~FakeLectureDirector() = default;
void FakeLectureDirector::exitAdaptiveShotSize() {
  ++adaptiveExits_;
}
std::optional<LectureDirectorState> FakeLectureDirector::lectureState() const {
  return state;
}

FakeAutoMoveDirector::~FakeAutoMoveDirector() = default;

// The check comes first, so a refused call throws without being counted; stopAutoMove() does the
// same.
void FakeAutoMoveDirector::triggerRandomAutoMove() {
  requireBuilt();
  ++randomMoves;
}

void FakeAutoMoveDirector::stopAutoMove() {
  requireBuilt();
  ++stops;
}

PresetMoveResponse FakeAutoMoveDirector::triggerPresetMove(const std::vector<DirectorPreset>& presets) {
  requireBuilt();
  // Recorded before the answer is chosen, so an empty offer is noted as 0. Such an offer gets
  // NO_AVAILABLE_PRESETS whatever `presetMoveResponse` holds.
  presetsOffered = presets.size();
  return presets.empty() ? PresetMoveResponse::NO_AVAILABLE_PRESETS : presetMoveResponse.load();
}

void FakeAutoMoveDirector::onPresetCommandApplied(const std::optional<DirectorProject>& project,
                                                  const PresetPosition& command,
                                                  const std::shared_ptr<presets::ActivePreset>&) {
  std::lock_guard lock(appliedMutex_);
  // No project and a project without an id are recorded alike, as an empty id. Unlike the trigger
  // methods, this one also works while `built` is false.
  applied_.push_back({project ? project->id : std::nullopt, command});
}

std::vector<FakeAutoMoveDirector::AppliedMove> FakeAutoMoveDirector::appliedMoves() const {
  std::lock_guard lock(appliedMutex_);
  return applied_;
}

void FakeAutoMoveDirector::requireBuilt() const {
  if (!built) throw IllegalStateError("Director is not initialized, probably disabled");
}

template <typename Role>
FakeTrackerBase<Role>::~FakeTrackerBase() = default;

template <typename Role>
std::shared_ptr<tracking::Tracker> FakeTrackerBase<Role>::getTracker() const {
  return tracker;
}

// Starts from empty limits on each call, unlike FakeTrackingDirector, so the limits of an earlier
// call are not passed on and the new text replaces the old.
template <typename Role>
void FakeTrackerBase<Role>::learnDetectionLimit(geometry::Border border) {
  auto device = getDevice();
  auto controller = device ? controllerComponent(*device) : nullptr;
  if (!controller) throw IllegalStateError("No director or no controller");
  auto learned = controller->learnBorderLimit(border, geometry::BorderLimits());
  setSettings(FakeSettings::of(getId(), "detection=" + learned.toString()));
}

template class FakeTrackerBase<HorseTrackerRole>;
template class FakeTrackerBase<PersonTrackerRole>;

FakeHorseTrackerComponent::~FakeHorseTrackerComponent() = default;
// Answers from `horseTracker`, a field apart from the `tracker` that FakeTrackerBase returns.
std::shared_ptr<tracking::HorseTracker> FakeHorseTrackerComponent::getHorseTracker() const {
  return horseTracker;
}
runtime::Stream<std::shared_ptr<tracking::HorseTracker>> FakeHorseTrackerComponent::getTrackerUpdates() const {
  return updates.stream();
}

FakePersonTrackerComponent::~FakePersonTrackerComponent() = default;
std::shared_ptr<tracking::PersonTracker> FakePersonTrackerComponent::getPersonTracker() const {
  return personTracker;
}
runtime::Stream<std::shared_ptr<tracking::PersonTracker>> FakePersonTrackerComponent::getTrackerUpdates() const {
  return updates.stream();
}

FakeFramerComponent::~FakeFramerComponent() = default;

void FakeFramerComponent::adjustOnce() {
  log().add(label() + ".adjustOnce");
}

void FakeFramerComponent::beginManualMove(double x, double y) {
  log().add(label() + ".beginManualMove(" + core::textOf(x) + ", " + core::textOf(y) + ")");
}

FakePositionalTriggerComponent::~FakePositionalTriggerComponent() = default;

// Learns from empty limits as the trackers do, but stores the text under "area=".
void FakePositionalTriggerComponent::learnTriggerAreaLimit(geometry::Border border) {
  auto device = getDevice();
  auto controller = device ? controllerComponent(*device) : nullptr;
  if (!controller) throw IllegalStateError("No controller available to learn trigger area border");
  auto learned = controller->learnBorderLimit(border, geometry::BorderLimits());
  setSettings(FakeSettings::of(getId(), "area=" + learned.toString()));
}

}  // namespace tavo::devices::testing
