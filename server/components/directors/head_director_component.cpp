/*
 * Turns updates of a person tracker into camera steering and into two flags, framing stability and
 * readiness for automatic cutting. The overrides fill in the steps the tracker-director template
 * leaves open: making or reusing the director, subscribing to switcher signals and running one
 * update. Both flags are atomics that are exchanged, so a message goes out only when a value
 * flips. When the settings block movement on a live device, a switcher signal stops the camera at
 * once, and later updates skip the steering.
 */
#include "components/directors/head_director_component.h"

#include <algorithm>

#include "autocut/events/auto_cut_event.h"
#include "components/device_core.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "live/state_dto.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::devicesLogger;
using devices::PersonTrackerRole;

template class TrackerDirectorComponent<HeadTrackingDirectorComponentSettingsRecord, PersonTrackerRole,
                                        director::HeadTrackingDirector>;

HeadDirectorComponent::HeadDirectorComponent(Services services) : services_(services) {}

HeadDirectorComponent::~HeadDirectorComponent() {
  closeBuilds();  // a build under way on another thread ends first
  switcherSubscription_.cancel();
}

std::shared_ptr<const HeadTrackingDirectorComponentSettingsRecord> HeadDirectorComponent::defaults() {
  // Built on the first call and shared afterwards. C++ makes the initialisation of a local static
  // thread-safe, and the record is const, so callers can hold the same instance.
  static const auto instance =
      HeadTrackingDirectorComponentSettingsRecord::of(director::HeadTrackingDirectorComponentSettings());
  return instance;
}

std::shared_ptr<director::HeadTrackingDirector> HeadDirectorComponent::headTrackingDirector() const {
  return typedDirector();
}

bool HeadDirectorComponent::hasTarget(const PersonTrackerRole& tracker) const {
  auto person = tracker.getPersonTracker();
  return person && person->getTargetPerson() != nullptr;
}

// The stored flag only reflects the last reported step, so the component, its director, the
// tracker and the controller are checked again at the time of the call.
bool HeadDirectorComponent::isReadyForAutoCut() const {
  auto deps = dependencies();
  return isEnabled() && director() && deps.tracker && deps.tracker->isEnabled() && deps.controller &&
         deps.controller->isEnabled() && readyForAutoCut_.load();
}

void HeadDirectorComponent::onControllerRemoved(Component& component) {
  // The next camera of the device does not inherit focus assistance unasked. Stored without the
  // settings-changed step: the rebuild takes the record.
  if (component.getId() != ComponentId::CONTROLLER_CANON) return;
  auto current = settings();
  // With focus assistance already off, nothing is stored. Otherwise a changed copy of the settings
  // replaces the record as a whole.
  if (current->record().focusAssistEnabled()) {
    storeSettings(HeadTrackingDirectorComponentSettingsRecord::of(current->record().withFocusAssistEnabled(false)));
  }
}

// With the feeding over, no update would lower the flags, so both are cleared here. A second end
// in a row sends nothing, as the flags are then already false.
void HeadDirectorComponent::onFeedingEnded() {
  reportFramingStable(false);
  reportReadiness(false);
}

void HeadDirectorComponent::exitSteadyMode() {
  if (auto director = headTrackingDirector()) director->exitSteadyMode();
}

void HeadDirectorComponent::beginBuild() {
  devicesLogger().info("Building director and subscribing to person tracker stream");
}

std::shared_ptr<director::HeadTrackingDirector> HeadDirectorComponent::configuredDirector(
    std::shared_ptr<director::HeadTrackingDirector> current,
    const std::shared_ptr<const director::HeadTrackingDirectorComponentSettings>& settings, const Device& device) {
  devicesLogger().info("Building head tracking director for device %lld", static_cast<long long>(device.getId()));
  // A new sensitivity, for example, keeps the same object, so pointers held elsewhere stay
  // current. Turning the rule of thirds on needs another kind and gives a new object.
  if (current && current->isKindOf(*settings)) {
    current->setConfig(settings);
    return current;
  }
  return director::HeadTrackingDirector::create(services_.preferences, services_.stopwatch, settings, device.getId(),
                                                services_.stateStreaming);
}

void HeadDirectorComponent::startOwnSubscriptions(const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                                  const director::HeadTrackingDirectorComponentSettings& settings) {
  if (!settings.blockMovementWhenLive()) return;
  auto signals = services_.switcher.getCurrentSwitcherUpdates();
  if (!signals) return;
  // Weak, because this component owns the subscription: a strong pointer in the callback would
  // make the component keep itself alive.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  switcherSubscription_ = signals->subscribe([weak, controller](const switcher::SwitcherUpdate&) {
    auto self = weak.lock();
    // The content of the signal is ignored. It only prompts a fresh look at whether this device is
    // among the live ones.
    if (!self || !static_cast<HeadDirectorComponent&>(*self).isLive()) return;
    devicesLogger().info("Camera is live - stopping movement immediately");
    controller->setMovement(0, 0, 0);
  });
}

void HeadDirectorComponent::updateStep(const std::shared_ptr<director::HeadTrackingDirector>& director,
                                       const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                       const director::HeadTrackingDirectorComponentSettings& settings,
                                       const std::shared_ptr<tracking::PersonTracker>& tracker) {
  try {
    // Checked on every step as well as on switcher signals, so the block also holds when the
    // switcher offers no update stream. On this path the director gets neither tracker nor
    // controller.
    if (settings.blockMovementWhenLive() && isLive()) {
      director->stopMovementTrackingState();
    } else {
      director->update(tracker.get(), controller.get());
    }
  } catch (const std::exception& error) {
    // A camera whose requests fail on the caller (a refusing engine) must not end the tracker subscription;
    // the next update tries again. Logged at most once a second.
    const std::int64_t now = services_.stopwatch.nanoTime();
    // The start value -1 lets the first failure through. After a line logged at 5.0 s, failures
    // before 6.0 s stay silent. If two threads fail together, the compare-exchange succeeds for
    // one of them, and the other logs nothing.
    std::int64_t last = lastStepFailureLogNanos_.load();
    if ((last < 0 || now - last >= 1'000'000'000) && lastStepFailureLogNanos_.compare_exchange_strong(last, now)) {
      devicesLogger().warn(error, "Head tracking step failed for device %d", getDevice() ? getDevice()->getId() : -1);
    }
    // Leaves both flags as the last successful step set them, since stability was not worked out
    // for this one.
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
  // The exchange stores and compares in one atomic step, so of two threads reporting the same
  // change only one sends it. Without a device the flag still changes, but nothing is sent.
  if (framingStable_.exchange(stable) == stable) return;
  if (auto device = getDevice())
    services_.stateStreaming.sendState(live::FramingStableStateDto{device->getId(), stable});
}

void HeadDirectorComponent::reportReadiness(bool ready) {
  if (readyForAutoCut_.exchange(ready) == ready) return;
  if (auto device = getDevice()) {
    services_.autoCut.notify(std::make_shared<autocut::HeadTrackingReadinessEvent>(device->getId(), ready));
  }
}

void registerHeadDirectorComponent(ComponentFactory& factory, const HeadDirectorComponent::Services& services) {
  // The lambda copies the struct, but its members are references, so the services must outlive the
  // factory entry and the components made through it.
  factory.registerComponent(ComponentId::DIRECTOR_HEAD_TRACKING, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<HeadDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_HEAD_TRACKING,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return HeadTrackingDirectorComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
