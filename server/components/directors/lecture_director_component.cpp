/*
 * Feeds a lecture director with the updates of the device's tracker and lets it steer the
 * controller's camera while all of them are present and enabled. Changes of the enabled state or
 * of a followed component go through resubscribe(), which makes the old feed stale, stops its
 * camera and, if nothing is missing, starts a new feed. A feed is known by its generation number;
 * step() and the two guarded wrappers compare it with the gate's and drop stale work. mutex_
 * covers the feed's fields, and step() takes it while holding stepMutex, so stepMutex must not be
 * taken under mutex_.
 */
#include "components/directors/lecture_director_component.h"

#include <algorithm>
#include <utility>

#include "components/device_core.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "runtime/future.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::devicesLogger;
using devices::IllegalStateError;
using devices::LectureDirectorState;

using director::lecture::LectureDirector;
using director::lecture::LectureDirectorService;
using director::lecture::LecturePresetFeedback;
using director::lecture::LectureSettings;
using director::lecture::LectureStateKind;
using geometry::PTZPosition;

// Held through shared_ptr by the component, its service wrapper and each feed's camera wrapper, so
// a feed still waiting to be cancelled can consult it after the component is gone. Example: a feed
// starts at generation 5 and a resubscription moves the gate to 6; current(5) is now false, so
// that feed's speeds are dropped and its presets refused.
struct LectureDirectorComponent::Gate {
  // Moves on with every resubscription; a step, preset or speed of another generation is stale.
  std::atomic<std::uint64_t> generation{0};
  std::mutex stepMutex;              // one step at a time, of any generation
  std::mutex sendMutex;              // a speed command and the stop that ends a feed never cross
  std::uint64_t stepGeneration = 0;  // the running step's, under stepMutex

  bool current(std::uint64_t g) const { return generation.load() == g; }
};

namespace {

using Gate = LectureDirectorComponent::Gate;

// The service as the director sees it: the real one, except that a step of a stale feed plays no preset.
class GuardedService final : public LectureDirectorService {
 public:
  // One instance serves the director across all its feeds, so it cannot carry a generation of its
  // own as GuardedController does; it asks the gate which feed's step is running. The service is
  // held by reference and must outlive this object.
  GuardedService(LectureDirectorService& service, std::shared_ptr<Gate> gate)
      : service_(service), gate_(std::move(gate)) {}

  std::unique_ptr<director::AreaLimiter> createAreaLimiter(std::int64_t deviceId) override {
    return service_.createAreaLimiter(deviceId);
  }
  std::optional<PTZPosition> getPositionForPreset(std::int64_t presetId, std::int64_t deviceId,
                                                  const ptz::PTZController* camera) override {
    return service_.getPositionForPreset(presetId, deviceId, camera);
  }
  std::optional<std::string> getPresetName(std::int64_t presetId) override { return service_.getPresetName(presetId); }
  PTZPosition interpolatePresets(double pan, const std::vector<PTZPosition>& positions) override {
    return service_.interpolatePresets(pan, positions);
  }
  bool isInContinuousBlackboardRange(const PTZPosition& position, const std::vector<std::int64_t>& presetIds,
                                     std::int64_t deviceId, const ptz::PTZController* camera) override {
    return service_.isInContinuousBlackboardRange(position, presetIds, deviceId, camera);
  }
  bool isPresetApplied(std::int64_t presetId, std::int64_t deviceId) override {
    return service_.isPresetApplied(presetId, deviceId);
  }
  bool isStillMovingToPreset(std::int64_t deviceId, std::int64_t presetId) override {
    return service_.isStillMovingToPreset(deviceId, presetId);
  }
  // step() stores its generation under stepMutex before it calls the director's update, so a
  // preset requested during that update is judged by the feed that runs it.
  std::vector<LecturePresetFeedback> moveToPreset(std::int64_t presetId, double speed) override {
    // A failure, not an empty answer: that would send the camera home instead.
    if (!gate_->current(gate_->stepGeneration)) return {{false, "The director was stopped"}};
    return service_.moveToPreset(presetId, speed);
  }
  std::int64_t nanoTime() override { return service_.nanoTime(); }
  std::vector<std::int64_t> orderPresets(const std::vector<std::int64_t>& presetIds, std::int64_t deviceId,
                                         const ptz::PTZController* camera) override {
    return service_.orderPresets(presetIds, deviceId, camera);
  }
  std::optional<std::int64_t> selectBlackboard(const PTZPosition& position, const std::vector<std::int64_t>& presetIds,
                                               std::int64_t deviceId, const ptz::PTZController* camera) override {
    return service_.selectBlackboard(position, presetIds, deviceId, camera);
  }
  void sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) override {
    service_.sendAdaptiveShotSizeUpdate(deviceId, score, reduced);
  }
  void sendSteadyUpdate(std::int64_t deviceId, bool enabled) override { service_.sendSteadyUpdate(deviceId, enabled); }

 private:
  LectureDirectorService& service_;
  const std::shared_ptr<Gate> gate_;
};

// The camera of one feed: its speeds pass only while the feed is current.
class GuardedController final : public ptz::StatefulPTZController {
 public:
  // Made anew for each feed, with the generation fixed at construction: once stale, it stays
  // stale.
  GuardedController(std::shared_ptr<ptz::StatefulPTZController> camera, std::shared_ptr<Gate> gate,
                    std::uint64_t generation)
      : camera_(std::move(camera)), gate_(std::move(gate)), generation_(generation) {}

  std::optional<PTZPosition> getHomePosition() const override { return camera_->getHomePosition(); }
  double getMinZoomSpeed() const override { return camera_->getMinZoomSpeed(); }
  bool isBusyWithAction() override { return camera_->isBusyWithAction(); }
  // A stale feed gets a future that is already complete, so a caller waiting for the move goes on
  // at once instead of hanging.
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override {
    if (!gate_->current(generation_)) return runtime::makeReadyFuture();
    return camera_->moveToPosition(pan, tilt, fov, speed);
  }
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return camera_->reachablePosition(pan, tilt, fov);
  }
  runtime::Future<void> returnToDefaultPosition() override {
    if (!gate_->current(generation_)) return runtime::makeReadyFuture();
    return camera_->returnToDefaultPosition();
  }
  // Focus, gain and the queries are passed on whatever the generation; only commands that move the
  // camera are held back.
  ptz::Completion setAutoFocus(bool enabled) override { return camera_->setAutoFocus(enabled); }
  void setAutoFocusCoordinates(double x, double y) override { camera_->setAutoFocusCoordinates(x, y); }
  ptz::Completion setGain(std::optional<double> gain) override { return camera_->setGain(gain); }
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override {
    // Check and send share one lock with the stop. Otherwise a speed could pass the check, the
    // stop could go out, and the speed would arrive last and leave the camera moving. As the
    // generation moves on before the stop is sent, a speed either precedes the stop or is dropped.
    std::lock_guard lock(gate_->sendMutex);
    if (gate_->current(generation_)) camera_->setMovement(panSpeed, tiltSpeed, zoomSpeed);
  }
  using PTZController::setMovement;

  // The feed does not own the camera: closing is its controller component's business.
  void close() override {}
  runtime::Stream<double> getGain() override { return camera_->getGain(); }
  std::shared_ptr<ptz::PTZState> getState() const override { return camera_->getState(); }
  runtime::Stream<std::shared_ptr<ptz::PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override {
    return camera_->refreshPtzState(timeout);
  }

 private:
  const std::shared_ptr<ptz::StatefulPTZController> camera_;
  const std::shared_ptr<Gate> gate_;
  const std::uint64_t generation_;
};

}  // namespace

// The initialisers of guardedService_ and followed_ use gate_, so gate_ has to be declared before
// both in the class.
LectureDirectorComponent::LectureDirectorComponent(Services services)
    : services_(services),
      gate_(std::make_shared<Gate>()),
      guardedService_(std::make_shared<GuardedService>(services.lectureDirectorService, gate_)),
      followed_([gate = gate_](ControllerComponent& controller) {
        // Stops the camera of a removed controller. It captures the gate rather than `this` and
        // sends under sendMutex, so the stop cannot fall between the check and the send of a
        // feed's speed.
        if (const std::shared_ptr<ptz::StatefulPTZController> camera = controller.getController()) {
          std::lock_guard lock(gate->sendMutex);
          camera->setMovement(0, 0, 0);
        }
      }) {}

LectureDirectorComponent::~LectureDirectorComponent() {
  // Makes any feed still awaiting its cancellation stale, so its camera wrapper passes no more
  // movements.
  gate_->generation.fetch_add(1);
}

void LectureDirectorComponent::retire(runtime::Subscription subscription) {
  // resubscribe() also hands in a subscription it may just have moved from; this return makes that
  // call harmless.
  if (!subscription.isActive()) return;
  // Cancelled on a worker, which may wait for a running step; this caller may hold a lock that step waits for.
  auto handle = std::make_shared<runtime::Subscription>(std::move(subscription));
  // The shared handle keeps the subscription alive until the worker has cancelled it, after this
  // function has returned.
  services_.workers.execute([handle] { handle->cancel(); });
}

// Built on first use and shared by all callers; the initialisation of a local static is
// thread-safe.
std::shared_ptr<const LectureDirectorComponentSettingsRecord> LectureDirectorComponent::defaults() {
  static const auto instance = LectureDirectorComponentSettingsRecord::of(director::LectureDirectorComponentSettings());
  return instance;
}

std::shared_ptr<const LectureDirectorComponentSettingsRecord> LectureDirectorComponent::readSettings(
    const nlohmann::ordered_json& json) {
  // Anything but an object has no keys to complete, so fromJson() decides what to make of it.
  if (!json.is_object()) return LectureDirectorComponentSettingsRecord::fromJson(json);
  // Numbers and flags left out read as 0 and false; the list, the points, the limits and gesture analysis
  // left out (or null) take their defaults.
  static const nlohmann::ordered_json kDefaults = defaults()->toJson();
  nlohmann::ordered_json completed = json;
  for (const char* key :
       {"blackboardPresetIds", "trackingTarget", "wideTrackingTarget", "borderLimits", "gestureAnalysis"}) {
    // Example: {"trackingTarget": null} gets the default point, and the other four keys, being
    // absent, get theirs too. contains() is asked first because operator[] on a non-const object
    // would insert the key.
    if (!completed.contains(key) || completed[key].is_null()) completed[key] = kDefaults.at(key);
  }
  return LectureDirectorComponentSettingsRecord::fromJson(completed);
}

// The returned pointer refers to the settings inside the record but shares ownership of the whole
// record, so they stay valid after the component has moved on to newer settings.
std::shared_ptr<const LectureSettings> LectureDirectorComponent::currentSettings() const {
  auto record = settings();
  return {record, &record->record()};
}

// Empty while the component is disabled or has no director. The stage state is reported as LOST;
// the other three keep their names.
std::optional<LectureDirectorState> LectureDirectorComponent::lectureState() const {
  const std::shared_ptr<LectureDirector> director = lectureDirector();
  if (!isEnabled() || !director) return std::nullopt;
  switch (director->getStateKind()) {
    case LectureStateKind::STAGE:
      return LectureDirectorState::LOST;
    case LectureStateKind::TRACKING:
      return LectureDirectorState::TRACKING;
    case LectureStateKind::BLACKBOARD:
      return LectureDirectorState::BLACKBOARD;
    case LectureStateKind::CONTINUOUS_BLACKBOARD:
      return LectureDirectorState::CONTINUOUS_BLACKBOARD;
  }
  // Reached only for a value outside the four kinds; without a default label the compiler can warn
  // when a new kind is not handled.
  return std::nullopt;
}

std::shared_ptr<LectureDirector> LectureDirectorComponent::lectureDirector() const {
  return std::dynamic_pointer_cast<LectureDirector>(director());
}

// The returned pointers own their components, so a caller can go on using them even if the device
// removes one meanwhile.
LectureDirectorComponent::Dependencies LectureDirectorComponent::dependencies() const {
  auto [tracker, controller] = followed_.current();
  return {std::move(tracker), std::move(controller)};
}

// While a feed runs, the text is the director's state name, which is empty until the first step
// has reported one. Without a feed, the base class works out the feedback from the two components.
// The lock is released before they are looked up.
ComponentFeedback LectureDirectorComponent::getFeedback() const {
  {
    std::lock_guard lock(mutex_);
    if (fed_) return {ComponentState::RUNNING, lastStateName_};
  }
  const Dependencies deps = dependencies();
  return BaseDirectorComponent::getFeedback(deps.tracker.get(), true, deps.controller.get(), false);
}

bool LectureDirectorComponent::isTracking() const {
  const Dependencies deps = dependencies();
  const std::shared_ptr<LectureDirector> director = lectureDirector();
  if (!isEnabled() || !deps.tracker || !deps.controller || !director) return false;
  const LectureStateKind kind = director->getStateKind();
  // A board on a fixed preset and the stage do not count as tracking, though the feed runs in
  // those states too.
  return kind == LectureStateKind::TRACKING || kind == LectureStateKind::CONTINUOUS_BLACKBOARD;
}

// Ignored unless the director is in its tracking state; the same holds for exitAdaptiveShotSize().
void LectureDirectorComponent::exitSteadyMode() {
  const std::shared_ptr<LectureDirector> director = lectureDirector();
  if (director && director->getStateKind() == LectureStateKind::TRACKING) director->exitSteadyMode();
}

void LectureDirectorComponent::exitAdaptiveShotSize() {
  const std::shared_ptr<LectureDirector> director = lectureDirector();
  if (director && director->getStateKind() == LectureStateKind::TRACKING) director->exitAdaptiveShotSize();
}

// An existing director takes the new settings in place, with the current time, and its feed runs
// on undisturbed. Only a newly made director needs a subscription. Without a device there is no id
// to build one for, so the director is dropped.
void LectureDirectorComponent::onSettingsChanged() {
  const std::shared_ptr<Device> device = getDevice();
  if (!device) {
    setDirector(nullptr);
    return;
  }
  {
    // Looking for a director and creating one happen under a single lock, so two changes at once
    // cannot each create one. The block ends before resubscribe(), which takes the same lock.
    std::lock_guard lock(mutex_);
    if (const std::shared_ptr<LectureDirector> director = lectureDirector()) {
      director->setSettings(currentSettings(), services_.stopwatch.nanoTime());
      return;
    }
    setDirector(std::make_shared<LectureDirector>(device->getId(), currentSettings(), *guardedService_));
  }
  resubscribe();
}

// Has the service order the blackboard presets for this device before the settings are stored, so
// later readers find them in that order. The camera passed along may be null. Settings of another
// type, null, or settings given before there is a device go to the base class unchanged.
void LectureDirectorComponent::setSettings(SettingsPtr settings) {
  const auto* record = dynamic_cast<const LectureDirectorComponentSettingsRecord*>(settings.get());
  if (const std::shared_ptr<Device> device = getDevice(); record != nullptr && device) {
    const std::shared_ptr<ControllerComponent> controller = dependencies().controller;
    const std::shared_ptr<ptz::StatefulPTZController> camera = controller ? controller->getController() : nullptr;
    std::vector<std::int64_t> ordered = services_.lectureDirectorService.orderPresets(
        record->record().blackboardPresetIds(), device->getId(), camera.get());
    settings = LectureDirectorComponentSettingsRecord::of(record->record().withBlackboardPresetIds(std::move(ordered)));
  }
  BaseComponent::setSettings(std::move(settings));
}

// Back to the defaults, except for the blackboard presets and the stage preset, which are carried
// over from the current settings.
void LectureDirectorComponent::resetSettings() {
  const director::LectureDirectorComponentSettings& current = settings()->record();
  setSettings(LectureDirectorComponentSettingsRecord::of(
      defaults()->record().withPresetIds(current.blackboardPresetIds(), current.stagePresetId())));
}

void LectureDirectorComponent::setEnabled(bool enabled) {
  // Stored first, because resubscribe() reads the flag to decide whether to start a new feed.
  storeEnabled(enabled);
  if (!enabled) {
    if (const std::shared_ptr<LectureDirector> director = lectureDirector()) {
      // The state is looked at before resetToStage(), while it still tells whether the director
      // was tracking and has borders to hide.
      if (director->getStateKind() == LectureStateKind::TRACKING) director->hideBorders();
      director->resetToStage();
    }
  }
  const bool stopped = resubscribe();
  // resubscribe() stops the camera only if a feed was running. If the tracker was off, for
  // instance, there was none, so on disabling the stop is sent from here, provided the controller
  // is enabled and has a camera.
  if (enabled || stopped) return;
  const std::shared_ptr<ControllerComponent> controller = dependencies().controller;
  if (!controller || !controller->isEnabled()) return;
  if (const std::shared_ptr<ptz::StatefulPTZController> camera = controller->getController()) {
    std::lock_guard lock(gate_->sendMutex);
    camera->setMovement(0, 0, 0);
  }
}

void LectureDirectorComponent::onComponentUpdated(Component& component) {
  // Updates of components the director does not follow must not restart the feed, since each
  // restart stops the camera.
  if (!followed_.follow(component)) return;
  resubscribe();
}

void LectureDirectorComponent::onComponentRemoved(Component& component) {
  // Forgotten before resubscribe() looks up the dependencies, so the new feed is not built on the
  // component being removed.
  auto forgotten = followed_.forget(component);
  if (!forgotten) return;
  // A removed controller's camera is stopped when `forgotten` ends, unless the ended feed stopped it already.
  if (resubscribe()) forgotten.cameraStopped();
}

// Ends the feed as resubscribe() does, but starts no other and announces no state change. The
// subscription is moved out under the lock and retired after it is released.
void LectureDirectorComponent::onUninstall() {
  runtime::Subscription old;
  {
    std::lock_guard lock(mutex_);
    gate_->generation.fetch_add(1);
    old = std::move(trackerSubscription_);
    drivenController_.reset();
    fed_ = false;
  }
  retire(std::move(old));
}

// Removes the preset from both places it may be used. With boards {3, 5, 7} and stage 5, deleting
// 5 leaves {3, 7} and kNoPreset; deleting 9 changes nothing and returns before any settings are
// stored.
void LectureDirectorComponent::onPresetDeleted(std::int64_t presetId) {
  const director::LectureDirectorComponentSettings& current = settings()->record();
  const std::vector<std::int64_t>& boards = current.blackboardPresetIds();
  const bool onBoards = std::find(boards.begin(), boards.end(), presetId) != boards.end();
  if (!onBoards && current.stagePresetId() != presetId) return;
  std::vector<std::int64_t> kept;
  std::copy_if(boards.begin(), boards.end(), std::back_inserter(kept),
               [presetId](std::int64_t id) { return id != presetId; });
  const std::int64_t stage = current.stagePresetId() == presetId ? director::LectureDirectorComponentSettings::kNoPreset
                                                                 : current.stagePresetId();
  setSettings(LectureDirectorComponentSettingsRecord::of(current.withPresetIds(std::move(kept), stage)));
}

// The controller works out the new limits from the current ones, and the result is stored through
// setSettings(), which hands it on to the running director. Throws if there is no controller; a
// missing device only changes the log text.
void LectureDirectorComponent::learnBorderLimit(geometry::Border border) {
  const std::shared_ptr<ControllerComponent> controller = dependencies().controller;
  if (!controller) throw IllegalStateError("No controller");
  const director::LectureDirectorComponentSettings& current = settings()->record();
  const geometry::BorderLimits limits = controller->learnBorderLimit(border, current.borderLimits());
  const std::shared_ptr<Device> device = getDevice();
  devicesLogger().info("Updating %s border for device %s; new limits = %s", geometry::toString(border),
                       device ? device->toString() : std::string("null"), limits.toString());
  setSettings(LectureDirectorComponentSettingsRecord::of(current.withBorderLimits(limits)));
}

// Ends the current feed and starts a new one if everything needed is there. Returns whether it
// stopped the old feed's camera, so that setEnabled() and onComponentRemoved() do not send a
// second stop.
bool LectureDirectorComponent::resubscribe() {
  runtime::Subscription old;
  std::shared_ptr<ptz::StatefulPTZController> left;
  bool wasFed = false;
  {
    std::lock_guard lock(mutex_);
    // The generation moves on before anything else, so a step already running loses its right to
    // move the camera before the stop is sent.
    gate_->generation.fetch_add(1);
    old = std::move(trackerSubscription_);
    // The camera this feed was driving, which need not be the one the controller offers now; the
    // stop has to go to the former.
    left = std::exchange(drivenController_, nullptr);
    wasFed = std::exchange(fed_, false);
  }
  // Never waits: the step may be waiting for the lock our caller holds.
  retire(std::move(old));
  const bool stopped = wasFed && left != nullptr;
  if (stopped) {
    // Tracking and the continuous board keep the camera moving; a stale step sends nothing after this.
    std::lock_guard lock(gate_->sendMutex);
    left->setMovement(0, 0, 0);
  }

  const std::shared_ptr<Device> device = getDevice();
  const Dependencies deps = dependencies();
  const std::shared_ptr<LectureDirector> director = lectureDirector();
  std::shared_ptr<ptz::StatefulPTZController> camera = deps.controller ? deps.controller->getController() : nullptr;
  // With anything missing, the component stays without a feed. The change is announced all the
  // same, because the feedback may have turned from running to an error.
  if (!isEnabled() || !device || !director || !deps.tracker || !deps.controller || !deps.tracker->isEnabled() ||
      !camera || !deps.controller->isEnabled()) {
    onStateChanged();
    return stopped;
  }
  const std::uint64_t generation = gate_->generation.load();
  auto guarded = std::make_shared<GuardedController>(camera, gate_, generation);
  // The component owns the subscription and the subscription owns the callback; a strong pointer
  // in the callback would keep the component alive for as long as it is subscribed.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  // Subscribed without the lock: a delivery may come at once and takes the lock itself.
  runtime::Subscription subscription = deps.tracker->getTrackerUpdates().subscribe(
      [weak, director, guarded, generation](const std::shared_ptr<tracking::PersonTracker>& tracker) {
        if (auto self = weak.lock()) {
          static_cast<LectureDirectorComponent&>(*self).step(director, *guarded, generation, tracker);
        }
      });
  {
    std::lock_guard lock(mutex_);
    // Another resubscription may have come in while this one was subscribing. If the gate has
    // moved from 7 to 8, say, the subscription made for 7 is not stored and is retired below.
    if (gate_->current(generation)) {
      trackerSubscription_ = std::move(subscription);
      // The plain camera, not the guarded one: the stop is sent after the generation has moved on,
      // when the guarded camera would swallow it.
      drivenController_ = camera;
      fed_ = true;
      lastStateName_.clear();  // nothing shown before the feed's first step
    }
  }
  // Lost to a later resubscription: that one owns the feed now.
  retire(std::move(subscription));
  // Called with mutex_ released, because a listener that asks for the feedback takes that lock in
  // getFeedback().
  onStateChanged();
  return stopped;
}

void LectureDirectorComponent::step(const std::shared_ptr<LectureDirector>& director,
                                    ptz::StatefulPTZController& controller, std::uint64_t generation,
                                    const std::shared_ptr<tracking::PersonTracker>& tracker) {
  bool changed = false;
  {
    std::lock_guard stepLock(gate_->stepMutex);
    // Checked once the lock is held: this step may have waited for another one, and its feed may
    // have ended meanwhile.
    if (!gate_->current(generation)) return;
    gate_->stepGeneration = generation;
    director->update(tracker.get(), &controller);
    const std::shared_ptr<const std::string> name = director->getStateNameRef();
    std::lock_guard lock(mutex_);
    // Checked again because the feed can end during the update; the name of a stale step must not
    // overwrite what the next feed shows.
    if (gate_->current(generation) && lastStateName_ != *name) {
      lastStateName_ = *name;
      changed = true;
    }
  }
  // Announced only when the state name differs from the last one, not on each tracker update, and
  // after both locks are released.
  if (changed) onStateChanged();
}

void registerLectureDirectorComponent(ComponentFactory& factory, const LectureDirectorComponent::Services& services) {
  factory.registerComponent(ComponentId::DIRECTOR_LECTURE, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<LectureDirectorComponent>(services);
  });
  // Reads through readSettings() rather than fromJson() directly, so that stored settings with
  // missing keys are completed first.
  factory.registerSettingsReader(ComponentId::DIRECTOR_LECTURE, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return LectureDirectorComponent::readSettings(json);
  });
}

}  // namespace tavo::components
