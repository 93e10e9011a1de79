#include "components/directors/horse_director_component.h"

#include <stdexcept>

#include "devices/errors.h"

namespace tavo::devices {

HorseDirectorComponent::HorseDirectorComponent(Services services) : services_(services) {}

HorseDirectorComponent::~HorseDirectorComponent() {
  builds_.close();  // a build under way on another thread ends first
  trackerSubscription_.cancel();
}

std::shared_ptr<const HorseTrackingDirectorComponentSettingsRecord> HorseDirectorComponent::defaults() {
  static const auto instance =
      HorseTrackingDirectorComponentSettingsRecord::of(HorseTrackingDirectorComponentSettings());
  return instance;
}

std::shared_ptr<const HorseTrackingDirectorComponentSettings> HorseDirectorComponent::currentSettings() const {
  auto record = settings();
  return {record, &record->record()};
}

std::shared_ptr<director::HorseTrackingDirector> HorseDirectorComponent::horseTrackingDirector() const {
  return std::dynamic_pointer_cast<director::HorseTrackingDirector>(director());
}

HorseDirectorComponent::Dependencies HorseDirectorComponent::dependencies() const {
  auto [tracker, controller] = followed_.current();
  return {std::move(tracker), std::move(controller)};
}

ComponentFeedback HorseDirectorComponent::getFeedback() const {
  auto deps = dependencies();
  ComponentFeedback feedback =
      BaseDirectorComponent::getFeedback(deps.tracker.get(), true, deps.controller.get(), fed_.load());
  if (feedback.state != ComponentState::RUNNING || !settings()->record().course().enabled()) return feedback;
  if (!hasUsableCameraState(deps.controller.get()) || stateUnavailable_.load()) {
    return {ComponentState::WARN, kCourseWarning};
  }
  return feedback;
}

bool HorseDirectorComponent::hasUsableCameraState(const ControllerComponent* controller) const {
  if (controller == nullptr) return false;
  auto ptz = controller->getController();
  if (!ptz) return false;
  auto state = ptz->getState();
  return state && state->getCurrentPosition();
}

bool HorseDirectorComponent::isTracking() const {
  auto deps = dependencies();
  if (!isEnabled() || !deps.tracker || !deps.tracker->isEnabled() || !deps.controller ||
      !deps.controller->isEnabled()) {
    return false;
  }
  auto tracker = deps.tracker->getHorseTracker();
  return tracker && tracker->getTargetHorse() != nullptr;
}

void HorseDirectorComponent::setEnabled(bool enabled) {
  storeEnabled(enabled);
  buildAndSubscribe();
  if (enabled) return;
  auto deps = dependencies();
  if (deps.controller && deps.controller->isEnabled()) stopCamera(deps.controller->getController());
}

void HorseDirectorComponent::onSettingsChanged() {
  if (isEnabled()) buildAndSubscribe();
}

void HorseDirectorComponent::onComponentUpdated(Component& component) {
  if (followed_.follow(component)) buildAndSubscribe();
}

void HorseDirectorComponent::onComponentRemoved(Component& component) {
  // The forgotten controller's camera stops before the rebuild.
  if (!followed_.forget(component)) return;
  buildAndSubscribe();
}

void HorseDirectorComponent::onUninstall() {
  builds_.execute([this] {
    trackerSubscription_.cancel();
    drivenController_.reset();
    fed_.store(false);
  });
}

void HorseDirectorComponent::learnBorderLimit(geometry::Border border) {
  auto current = settings();
  auto limits = learnBorder(dependencies().controller.get(), border, current->record().borderLimits());
  // Stored without the settings-changed step; an enabled director takes the limits from the rebuild.
  storeSettings(HorseTrackingDirectorComponentSettingsRecord::of(current->record().withBorderLimits(limits)));
  if (isEnabled()) buildAndSubscribe();
}

void HorseDirectorComponent::buildAndSubscribe() {
  // At once when no build runs; else queued, and the thread running one builds again right after it.
  builds_.execute([this] {
    fed_.store(buildLocked());
    onStateChanged();
  });
}

bool HorseDirectorComponent::buildLocked() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  devicesLogger().info("Building horse tracking director and subscribing to horse tracker stream");
  trackerSubscription_.cancel();
  stateUnavailable_.store(false);
  // Whatever ends the feeding below also stops the camera it steered, so it does not drift at its last speed.
  auto previous = std::exchange(drivenController_, nullptr);
  auto notFed = [&previous] {
    stopCamera(previous);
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
  std::shared_ptr<director::HorseTrackingDirector> director = horseTrackingDirector();
  if (director) {
    director->setConfig(settings);
  } else {
    director = std::make_shared<director::HorseTrackingDirector>(services_.stopwatch, settings, device->getId(),
                                                                 services_.stateStreaming);
  }
  // Runs at once, also while an action holds a pause.
  director->setPaused(false, true);

  std::weak_ptr<BaseComponent> weak = weak_from_this();
  trackerSubscription_ =
      updates.subscribe([weak, director, controller](const std::shared_ptr<tracking::HorseTracker>& tracker) {
        if (auto self = weak.lock())
          static_cast<HorseDirectorComponent&>(*self).updateStep(director, controller, tracker);
      });
  setDirector(director);
  drivenController_ = controller;
  return true;
}

void HorseDirectorComponent::updateStep(const std::shared_ptr<director::HorseTrackingDirector>& director,
                                        const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                        const std::shared_ptr<tracking::HorseTracker>& tracker) {
  director->update(tracker.get(), controller.get());
  const bool unavailable = director->isStateUnavailable();
  if (stateUnavailable_.exchange(unavailable) != unavailable) onStateChanged();
}

void registerHorseDirectorComponent(ComponentFactory& factory, const HorseDirectorComponent::Services& services) {
  factory.registerComponent(ComponentId::DIRECTOR_HORSE_TRACKING, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<HorseDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_HORSE_TRACKING,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return HorseTrackingDirectorComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::devices
