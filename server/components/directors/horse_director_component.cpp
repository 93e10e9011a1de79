/*
 * Feeds updates of a horse tracker to a horse-tracking director and warns when a course is enabled
 * but the camera's position cannot be had. A build clears the flag for an unavailable state, each
 * update sets it from the director, and the feedback combines it with a direct look at the
 * controller. Listeners are told only when the flag flips.
 */
#include "components/directors/horse_director_component.h"

#include <stdexcept>

#include "components/device_core.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::devicesLogger;
using devices::HorseTrackerRole;

template class TrackerDirectorComponent<HorseTrackingDirectorComponentSettingsRecord, HorseTrackerRole,
                                        director::HorseTrackingDirector>;

HorseDirectorComponent::HorseDirectorComponent(Services services) : services_(services) {}

HorseDirectorComponent::~HorseDirectorComponent() {
  closeBuilds();  // a build under way on another thread ends first
}

std::shared_ptr<const HorseTrackingDirectorComponentSettingsRecord> HorseDirectorComponent::defaults() {
  static const auto instance =
      HorseTrackingDirectorComponentSettingsRecord::of(director::HorseTrackingDirectorComponentSettings());
  return instance;
}

std::shared_ptr<director::HorseTrackingDirector> HorseDirectorComponent::horseTrackingDirector() const {
  return typedDirector();
}

ComponentFeedback HorseDirectorComponent::getFeedback() const {
  auto deps = dependencies();
  ComponentFeedback feedback = feedbackOf(deps);
  // The general feedback wins: an off or error state passes through unchanged, and the course
  // check can only turn RUNNING into WARN. Without an enabled course the position does not matter
  // here.
  if (feedback.state != ComponentState::RUNNING || !settings()->record().course().enabled()) return feedback;
  // The controller is asked now, which also covers the time before the first update, while the
  // flag holds what the director met in its latest step.
  if (!hasUsableCameraState(deps.controller.get()) || stateUnavailable_.load()) {
    return {ComponentState::WARN, kCourseWarning};
  }
  return feedback;
}

// Any link of the chain may be absent: the controller, its PTZ control, the state or the current
// position. The first gap ends the search with false.
bool HorseDirectorComponent::hasUsableCameraState(const ControllerComponent* controller) const {
  if (controller == nullptr) return false;
  auto ptz = controller->getController();
  if (!ptz) return false;
  auto state = ptz->getState();
  return state && state->getCurrentPosition();
}

bool HorseDirectorComponent::hasTarget(const HorseTrackerRole& tracker) const {
  auto horse = tracker.getHorseTracker();
  return horse && horse->getTargetHorse() != nullptr;
}

void HorseDirectorComponent::beginBuild() {
  devicesLogger().info("Building horse tracking director and subscribing to horse tracker stream");
  // A finding from before must not outlast the rebuild, as the controller may be a different one
  // by now.
  stateUnavailable_.store(false);
}

std::shared_ptr<director::HorseTrackingDirector> HorseDirectorComponent::configuredDirector(
    std::shared_ptr<director::HorseTrackingDirector> current,
    const std::shared_ptr<const director::HorseTrackingDirectorComponentSettings>& settings, const Device& device) {
  // An existing director is reused whatever the settings say; unlike for head tracking, no kind is
  // compared.
  if (current) {
    current->setConfig(settings);
    return current;
  }
  return std::make_shared<director::HorseTrackingDirector>(services_.stopwatch, settings, device.getId(),
                                                           services_.stateStreaming);
}

void HorseDirectorComponent::updateStep(const std::shared_ptr<director::HorseTrackingDirector>& director,
                                        const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                        const director::HorseTrackingDirectorComponentSettings&,
                                        const std::shared_ptr<tracking::HorseTracker>& tracker) {
  director->update(tracker.get(), controller.get());
  const bool unavailable = director->isStateUnavailable();
  // The flag is stored before the change is announced, because getFeedback() reads it. A run of
  // updates with the same result announces nothing.
  if (stateUnavailable_.exchange(unavailable) != unavailable) onStateChanged();
}

void registerHorseDirectorComponent(ComponentFactory& factory, const HorseDirectorComponent::Services& services) {
  // Copying the struct copies references, so the stopwatch and the streaming service must outlive
  // the components made here.
  factory.registerComponent(ComponentId::DIRECTOR_HORSE_TRACKING, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<HorseDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_HORSE_TRACKING,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return HorseTrackingDirectorComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
