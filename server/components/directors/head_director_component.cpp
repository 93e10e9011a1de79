#include "components/directors/head_director_component.h"

#include <algorithm>

#include "autocut/events/auto_cut_event.h"
#include "devices/errors.h"
#include "live/state_dto.h"

namespace tavo::devices {

HeadDirectorComponent::HeadDirectorComponent(Services services) : services_(services) {}

HeadDirectorComponent::~HeadDirectorComponent() {
  builds_.close();  // a build under way on another thread ends first
  trackerSubscription_.cancel();
  switcherSubscription_.cancel();
}

std::shared_ptr<const HeadTrackingDirectorComponentSettingsRecord> HeadDirectorComponent::defaults() {
  static const auto instance = HeadTrackingDirectorComponentSettingsRecord::of(HeadTrackingDirectorComponentSettings());
  return instance;
}

std::shared_ptr<const HeadTrackingDirectorComponentSettings> HeadDirectorComponent::currentSettings() const {
  auto record = settings();
  return {record, &record->record()};
}

std::shared_ptr<director::HeadTrackingDirector> HeadDirectorComponent::headTrackingDirector() const {
  return std::dynamic_pointer_cast<director::HeadTrackingDirector>(director());
}

HeadDirectorComponent::Dependencies HeadDirectorComponent::dependencies() const {
  auto [tracker, controller] = followed_.current();
  return {std::move(tracker), std::move(controller)};
}

ComponentFeedback HeadDirectorComponent::getFeedback() const {
  auto deps = dependencies();
  return BaseDirectorComponent::getFeedback(deps.tracker.get(), true, deps.controller.get(), fed_.load());
}

bool HeadDirectorComponent::isTracking() const {
  auto deps = dependencies();
  if (!isEnabled() || !deps.tracker || !deps.tracker->isEnabled() || !deps.controller ||
      !deps.controller->isEnabled()) {
    return false;
  }
  auto tracker = deps.tracker->getPersonTracker();
  return tracker && tracker->getTargetPerson() != nullptr;
}

bool HeadDirectorComponent::isReadyForAutoCut() const {
  auto deps = dependencies();
  return isEnabled() && director() && deps.tracker && deps.tracker->isEnabled() && deps.controller &&
         deps.controller->isEnabled() && readyForAutoCut_.load();
}

void HeadDirectorComponent::setEnabled(bool enabled) {
  storeEnabled(enabled);
  buildAndSubscribe();
  if (enabled) return;
  // Disabled: the camera does not keep drifting at its last speed.
  auto deps = dependencies();
  if (deps.controller && deps.controller->isEnabled()) stopCamera(deps.controller->getController());
}

void HeadDirectorComponent::onSettingsChanged() {
  if (isEnabled()) buildAndSubscribe();
}

void HeadDirectorComponent::onComponentUpdated(Component& component) {
  if (followed_.follow(component)) buildAndSubscribe();
}

void HeadDirectorComponent::onComponentRemoved(Component& component) {
  bool controllerRemoved = false;
  {
    // The forgotten controller's camera stops here, before the rebuild.
    auto forgotten = followed_.forget(component);
    if (!forgotten) return;
    controllerRemoved = forgotten.role() == Followed::kRole<ControllerComponent>;
  }
  // Only a Canon camera takes focus points, so focus assistance goes with it and the next camera of the device
  // does not inherit it unasked. Stored without the settings-changed step: the build below takes the record.
  if (controllerRemoved && component.getId() == ComponentId::CONTROLLER_CANON) {
    auto current = settings();
    if (current->record().focusAssistEnabled()) {
      storeSettings(HeadTrackingDirectorComponentSettingsRecord::of(current->record().withFocusAssistEnabled(false)));
    }
  }
  buildAndSubscribe();
}

void HeadDirectorComponent::onUninstall() {
  builds_.execute([this] {
    trackerSubscription_.cancel();
    switcherSubscription_.cancel();
    drivenController_.reset();
    fed_.store(false);
  });
  reportFramingStable(false);
  reportReadiness(false);
}

void HeadDirectorComponent::exitSteadyMode() {
  if (auto director = headTrackingDirector()) director->exitSteadyMode();
}

void HeadDirectorComponent::learnBorderLimit(geometry::Border border) {
  auto current = settings();
  auto limits = learnBorder(dependencies().controller.get(), border, current->record().borderLimits());
  // Stored without the settings-changed step; an enabled director takes the limits from the rebuild.
  storeSettings(HeadTrackingDirectorComponentSettingsRecord::of(current->record().withBorderLimits(limits)));
  if (isEnabled()) buildAndSubscribe();
}

void HeadDirectorComponent::buildAndSubscribe() {
  // At once when no build runs; else queued, and the thread running one builds again right after it.
  builds_.execute([this] {
    fed_.store(buildLocked());
    onStateChanged();
  });
}

bool HeadDirectorComponent::buildLocked() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  devicesLogger().info("Building director and subscribing to person tracker stream");
  trackerSubscription_.cancel();
  switcherSubscription_.cancel();
  // Whatever ends the feeding below also stops the camera it steered, so it does not drift at its last speed.
  auto previous = std::exchange(drivenController_, nullptr);
  auto notFed = [this, &previous] {
    stopCamera(previous);
    reportFramingStable(false);
    reportReadiness(false);
    return false;
  };

  auto device = getDevice();
  auto deps = dependencies();
  if (!isEnabled() || !device || !deps.tracker || !deps.controller) {
    if (auto director = this->director()) {
      director->setPaused(true, false);
      setDirector(nullptr);
    }
    return notFed();
  }
  auto controller = deps.controller->getController();
  if (!deps.tracker->isEnabled() || !controller || !deps.controller->isEnabled()) return notFed();
  auto updates = deps.tracker->getTrackerUpdates();

  auto settings = currentSettings();
  devicesLogger().info("Building head tracking director for device %lld", static_cast<long long>(device->getId()));
  std::shared_ptr<director::HeadTrackingDirector> director = headTrackingDirector();
  if (director && director->isKindOf(*settings)) {
    director->setConfig(settings);
  } else {
    director = director::HeadTrackingDirector::create(services_.preferences, services_.stopwatch, settings,
                                                      device->getId(), services_.stateStreaming);
  }
  // Runs at once, also while an action holds a pause.
  director->setPaused(false, true);

  std::weak_ptr<BaseComponent> weak = weak_from_this();
  const bool blockWhenLive = settings->blockMovementWhenLive();
  trackerSubscription_ = updates.subscribe(
      [weak, director, controller, blockWhenLive](const std::shared_ptr<tracking::PersonTracker>& tracker) {
        if (auto self = weak.lock()) {
          static_cast<HeadDirectorComponent&>(*self).updateStep(director, controller, blockWhenLive, tracker);
        }
      });
  if (blockWhenLive) {
    if (auto signals = services_.switcher.getCurrentSwitcherUpdates()) {
      switcherSubscription_ = signals->subscribe([weak, controller](const switcher::SwitcherUpdate&) {
        auto self = weak.lock();
        if (!self || !static_cast<HeadDirectorComponent&>(*self).isLive()) return;
        devicesLogger().info("Camera is live - stopping movement immediately");
        controller->setMovement(0, 0, 0);
      });
    }
  }
  setDirector(director);
  drivenController_ = controller;
  return true;
}

void HeadDirectorComponent::updateStep(const std::shared_ptr<director::HeadTrackingDirector>& director,
                                       const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                       bool blockWhenLive, const std::shared_ptr<tracking::PersonTracker>& tracker) {
  try {
    if (blockWhenLive && isLive()) {
      director->stopMovementTrackingState();
    } else {
      director->update(tracker.get(), controller.get());
    }
  } catch (const std::exception& error) {
    // A camera whose requests fail on the caller (a refusing engine) must not end the tracker subscription;
    // the next update tries again. Logged at most once a second.
    const std::int64_t now = services_.stopwatch.nanoTime();
    std::int64_t last = lastStepFailureLogNanos_.load();
    if ((last < 0 || now - last >= 1'000'000'000) && lastStepFailureLogNanos_.compare_exchange_strong(last, now)) {
      devicesLogger().warn(error, "Head tracking step failed for device %d", getDevice() ? getDevice()->getId() : -1);
    }
    return;
  }
  const bool stable = director->isFramingStable(tracker.get());
  reportFramingStable(stable);
  reportReadiness(stable);
}

bool HeadDirectorComponent::isLive() const {
  auto device = getDevice();
  if (!device) return false;
  auto live = services_.switcher.getLiveDeviceIds();
  return std::find(live.begin(), live.end(), device->getId()) != live.end();
}

void HeadDirectorComponent::reportFramingStable(bool stable) {
  if (framingStable_.exchange(stable) == stable) return;
  if (auto device = getDevice()) services_.stateStreaming.sendState(FramingStableStateDto{device->getId(), stable});
}

void HeadDirectorComponent::reportReadiness(bool ready) {
  if (readyForAutoCut_.exchange(ready) == ready) return;
  if (auto device = getDevice()) {
    services_.autoCut.notify(std::make_shared<autocut::HeadTrackingReadinessEvent>(device->getId(), ready));
  }
}

void registerHeadDirectorComponent(ComponentFactory& factory, const HeadDirectorComponent::Services& services) {
  factory.registerComponent(ComponentId::DIRECTOR_HEAD_TRACKING, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<HeadDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_HEAD_TRACKING,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return HeadTrackingDirectorComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::devices
