/*
 * Cuts the switcher to a device's input once the tracked person has stayed in the trigger area for
 * the set delay. Tracker updates run through onPersonTrackerUpdate(), which starts, continues or
 * ends a stay; when the delay is over, executeTrigger() hands cut() to the cuts executor, so the
 * tracker's stream does not wait for the switcher. The stay and the cut in flight are kept in
 * atomics shared by both paths, while the mutex guards the subscription and the two error texts.
 * It is released before a subscription is cancelled or a state change announced.
 */
#include "components/trigger/positional_trigger_component.h"

#include <cmath>
#include <limits>

#include "components/device_core.h"
#include "core/error_text.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "live/state_dto.h"
#include "runtime/errors.h"
#include "switcher/switcher.h"
#include "switcher/switcher_errors.h"
#include "tracking/person_tracker.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::controllerComponent;
using devices::devicesLogger;
using devices::IllegalStateError;
using devices::PersonTrackerRole;
using devices::trackerComponent;
namespace {

// Truncates towards zero; NaN gives 0 and values beyond the range saturate.
std::int64_t delayNanos(double seconds) {
  // For example, 1.5 seconds become 1'500'000'000 ns.
  const double nanos = seconds * 1'000'000'000.0;
  // NaN fails every comparison below and would reach the cast, which is undefined for it.
  if (std::isnan(nanos)) return 0;
  // As a double the largest int64 rounds up to 2^63, which no longer fits; >= catches that value
  // before the cast.
  if (nanos >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (nanos <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(nanos);
}

bool isBlank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

PositionalTriggerComponent::PositionalTriggerComponent(Services services) : services_(services) {}

// The observer holds only a weak pointer, so a live subscription does not keep the component from
// being destroyed.
PositionalTriggerComponent::~PositionalTriggerComponent() {
  unsubscribe();
}

std::shared_ptr<const PositionalTriggerComponentSettingsRecord> PositionalTriggerComponent::defaults() {
  static const auto instance = PositionalTriggerComponentSettingsRecord::of(PositionalTriggerComponentSettings());
  return instance;
}

std::shared_ptr<PersonTrackerRole> PositionalTriggerComponent::trackerComponent() const {
  return followed_.get<PersonTrackerRole>();
}

std::shared_ptr<ControllerComponent> PositionalTriggerComponent::controllerComponent() const {
  return followed_.get<ControllerComponent>();
}

std::string PositionalTriggerComponent::deviceText() const {
  auto device = getDevice();
  return device ? device->toString() : std::string("null");
}

// Reports the first obstacle in the order switcher, input, area, failed update, refused cut,
// tracker. A stored error therefore shows only once the configuration is complete.
ComponentFeedback PositionalTriggerComponent::getFeedback() const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  auto switcher = services_.switcher.getSwitcher();
  if (!switcher || switcher->getConnectionStatus() != switcher::ConnectionStatus::CONNECTED) {
    return {ComponentState::ERROR, "No switcher connected"};
  }
  auto device = getDevice();
  if (!device || isBlank(device->getSwitcherInput())) {
    return {ComponentState::ERROR, "Switcher input not configured for this device"};
  }
  if (!settings()->record().hasTriggerArea()) return {ComponentState::ERROR, "No trigger area configured"};
  {
    std::lock_guard lock(mutex_);
    if (updateError_) return {ComponentState::ERROR, "An error occurred: " + *updateError_};
    if (cutError_) return {ComponentState::ERROR, "The switcher did not carry out the cut: " + *cutError_};
  }
  if (trackerComponent()) return {ComponentState::RUNNING, ""};
  return {ComponentState::WARN, "No person tracker installed"};
}

void PositionalTriggerComponent::onPersonTrackerUpdate(const tracking::PersonTracker& tracker) {
  if (!isEnabled()) return;
  auto current = settings();
  const auto& settings = current->record();
  // Checked before the area is read. This and the other early returns leave a running stay as it
  // is; it ends here only when an update finds the person outside the area.
  if (!settings.hasTriggerArea()) return;
  auto device = getDevice();
  if (!device) return;
  auto input = device->getSwitcherInput();
  if (isBlank(input)) return;
  auto switcher = services_.switcher.getSwitcher();
  if (!switcher || switcher->getConnectionStatus() != switcher::ConnectionStatus::CONNECTED) return;

  if (isPersonInTriggerArea(tracker, settings)) {
    onAreaEntered(*input, settings);
    return;
  }
  // Logs only when a stay was running, otherwise every update outside the area would write a line.
  if (enteredAtNanos_.load() != -1) {
    devicesLogger().info("Target person left trigger area on device %s", device->toString());
  }
  resetStay();
}

bool PositionalTriggerComponent::isPersonInTriggerArea(const tracking::PersonTracker& tracker,
                                                       const PositionalTriggerComponentSettings& settings) const {
  auto person = tracker.getTargetPerson();
  // No target person, or one without a mean position, counts as outside and so ends the stay.
  if (!person) return false;
  auto mean = person->getPtzPosition().getMeanPosition();
  if (!mean) return false;
  const auto& area = settings.triggerArea();
  const double pan = mean->pan();
  const double tilt = mean->tilt();
  // The borders belong to the area: with a right border of 10, a pan of exactly 10 is inside.
  return area.leftBorder() <= pan && pan <= area.rightBorder() && area.bottomBorder() <= tilt &&
         tilt <= area.topBorder();
}

void PositionalTriggerComponent::onAreaEntered(const std::string& switcherInput,
                                               const PositionalTriggerComponentSettings& settings) {
  // -1 means that no stay is running, so only the first update inside the area sets the entry
  // time; later ones measure against it.
  if (enteredAtNanos_.load() == -1) {
    enteredAtNanos_.store(services_.stopwatch.nanoTime());
    fired_.store(false);
    devicesLogger().info("Target person entered trigger area on device %s", deviceText());
  }
  // Stays set after a successful cut, which gives one cut per stay however long the person
  // remains.
  if (fired_.load()) return;
  const std::int64_t delay = delayNanos(settings.delaySeconds());
  const std::int64_t now = services_.stopwatch.nanoTime();
  const std::int64_t lastFired = lastFiredNanos_.load();
  // With a delay of 2 s and entry at 10 s, an update at 11.9 s does nothing and one at 12 s fires.
  // Only an arriving update can fire, as there is no timer. The spacing is measured from the last
  // try, across stays too, because resetStay() leaves lastFiredNanos_ alone.
  if (now - enteredAtNanos_.load() >= delay && (lastFired == -1 || now - lastFired >= kMinFiringSpacingNanos)) {
    executeTrigger(switcherInput);
  }
}

void PositionalTriggerComponent::executeTrigger(const std::string& switcherInput) {
  // One cut at a time: the stay fires again only once a refused one has come back.
  if (cutInFlight_.exchange(true)) return;
  // Set before the cut is handed over, so that cut() can clear it again on failure without being
  // overwritten from here.
  fired_.store(true);
  lastFiredNanos_.store(services_.stopwatch.nanoTime());
  // While the same failure repeats, a try's own line belongs to it.
  TAVO_LOG(devicesLogger(), cutFailures_.count() > 0 ? spdlog::level::debug : spdlog::level::info,
           "Positional trigger fired for device %s: switching to input '%s'", deviceText(), switcherInput);
  // The component may be gone by the time the executor runs the task; the weak pointer then turns
  // the cut into nothing.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  try {
    services_.cuts.execute([weak, switcherInput] {
      if (auto self = weak.lock()) static_cast<PositionalTriggerComponent&>(*self).cut(switcherInput);
    });
  } catch (const runtime::RejectedError&) {
    // The server is stopping: nothing was cut.
    fired_.store(false);
    cutInFlight_.store(false);
  }
}

void PositionalTriggerComponent::cut(const std::string& switcherInput) {
  // Clears the in-flight mark on every way out, exceptions included; a mark left set would block
  // all further cuts. It is cleared last, after fired_ and the errors are settled.
  struct Landed {
    std::atomic<bool>& inFlight;
    ~Landed() { inFlight.store(false); }
  } landed{cutInFlight_};
  std::optional<std::string> failure;
  try {
    if (auto switcher = services_.switcher.getSwitcher()) {
      switcher->setLiveMode(switcherInput, switcher::LiveMode::PROGRAM);
    }
    cutFailures_.recovered();
  } catch (const switcher::SwitcherTimeoutError& error) {
    // No answer says nothing about the cut: it counts as made, as one that went out without an answer did.
    cutFailures_.failed("Positional trigger took the cut of device " + deviceText() + " to input '" + switcherInput +
                        "' as made without an answer: " + error.what());
  } catch (const std::exception& error) {
    // Only this branch sets failure. A timeout leaves it empty, so it clears cutError_ and is
    // announced as triggered, just like a confirmed cut.
    failure = error.what();
    cutFailures_.failed("Positional trigger could not switch device " + deviceText() + " to input '" + switcherInput +
                        "': " + *failure);
  }
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // A refusal repeated with the same text is not a change, so listeners are not told again at
    // every retry.
    changed = cutError_ != failure;
    cutError_ = failure;
  }
  try {
    if (failure) {
      // The person is still waiting for the cut: the stay fires again once the spacing allows.
      fired_.store(false);
    } else if (auto device = getDevice()) {
      services_.stateStreaming.sendState(live::PositionalTriggerStateDto::triggered(device->getId(), switcherInput));
    }
    if (changed) onStateChanged();
  } catch (...) {
    // Reached when announcing the result fails, not when the switcher refuses the cut.
    cutFailed(core::errorMessage(std::current_exception()));
  }
}

void PositionalTriggerComponent::cutFailed(const std::string& message) {
  devicesLogger().error("Positional trigger update failed on device %s: %s", deviceText(), message);
  {
    std::lock_guard lock(mutex_);
    // Remains until the component is enabled again or follows a changed tracker, the two events
    // that also subscribe anew.
    updateError_ = message;
  }
  unsubscribe();
  onStateChanged();
}

void PositionalTriggerComponent::learnTriggerAreaLimit(geometry::Border border) {
  auto controller = controllerComponent();
  if (!controller) throw IllegalStateError("No controller available to learn trigger area border");
  auto current = settings();
  // The controller works out the new limits from the current area.
  auto limits = controller->learnBorderLimit(border, current->record().triggerArea());
  devicesLogger().info("Updating %s trigger area border for device %s; new limits = %s", geometry::toString(border),
                       deviceText(), limits.toString());
  storeSettings(PositionalTriggerComponentSettingsRecord::of(current->record().withTriggerArea(limits)));
  // The running stay was measured against the old area, so the delay starts over.
  resetStay();
  onStateChanged();
}

void PositionalTriggerComponent::subscribeToPersonTracker() {
  auto tracker = trackerComponent();
  {
    std::lock_guard lock(mutex_);
    // An existing subscription is kept, so callers that want a new one must call unsubscribe()
    // first.
    if (!tracker || subscription_) return;
  }
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  runtime::Observer<std::shared_ptr<tracking::PersonTracker>> observer;
  // Captures a weak pointer: a strong one would form a cycle, since the component owns the
  // subscription that holds this observer.
  observer.onNext = [weak](const std::shared_ptr<tracking::PersonTracker>& personTracker) {
    auto self = weak.lock();
    if (!self || !personTracker) return;
    auto& trigger = static_cast<PositionalTriggerComponent&>(*self);
    try {
      trigger.onPersonTrackerUpdate(*personTracker);
    } catch (...) {
      // The failure still ends the subscription; the feedback says so until the next enable or tracker.
      const auto message = core::errorMessage(std::current_exception());
      devicesLogger().error("Positional trigger update failed on device %s: %s", trigger.deviceText(), message);
      {
        std::lock_guard lock(trigger.mutex_);
        trigger.updateError_ = message;
      }
      trigger.onStateChanged();
      throw;
    }
  };
  observer.onError = [](std::exception_ptr error) {
    devicesLogger().warn("Error in person tracker stream: %s", core::errorMessage(error));
  };
  // Subscribed without the lock, because onNext takes the mutex when an update fails and would
  // deadlock if an update arrived during the call.
  auto subscription = tracker->getTrackerUpdates().subscribe(std::move(observer));
  std::lock_guard lock(mutex_);
  // The tracker may have been replaced since it was read above, so it is compared again. The
  // handle is declared before the guard and is therefore destroyed after the lock is released.
  if (subscription_ || trackerComponent() != tracker) return;  // lost a race; the local handle cancels
  subscription_ = std::move(subscription);
}

void PositionalTriggerComponent::unsubscribe() {
  std::optional<runtime::Subscription> ended;
  {
    std::lock_guard lock(mutex_);
    // Taking the handle out under the lock lets exactly one of several callers cancel it. Repeated
    // calls do nothing, so uninstalling and then destroying the component is fine.
    ended = std::exchange(subscription_, std::nullopt);
  }
  if (ended) ended->cancel();
}

void PositionalTriggerComponent::resetStay() {
  // Makes the next update inside the area count as a new entry with the full delay ahead of it.
  enteredAtNanos_.store(-1);
  fired_.store(false);
}

void PositionalTriggerComponent::setEnabled(bool enabled) {
  // Set before the subscription changes, so an update that still arrives while disabling is
  // ignored.
  enabled_.store(enabled);
  {
    std::lock_guard lock(mutex_);
    // A refused cut is forgotten in both directions; a failed update is cleared only when
    // enabling.
    cutError_.reset();
    if (enabled) updateError_.reset();
  }
  if (enabled) {
    // A subscription ended by a failed update is renewed.
    unsubscribe();
    subscribeToPersonTracker();
  } else {
    unsubscribe();
    resetStay();
  }
  onStateChanged();
}

void PositionalTriggerComponent::onSettingsChanged() {
  // The area or the delay may have changed, so a stay begun under the old settings no longer
  // counts.
  resetStay();
  onStateChanged();
}

void PositionalTriggerComponent::onComponentUpdated(Component& component) {
  // The role alone is not enough: a component that plays it under another id is not followed.
  if (dynamic_cast<PersonTrackerRole*>(&component) != nullptr && component.getId() == ComponentId::PERSON_TRACKER) {
    auto followed = followed_.followAs<PersonTrackerRole>(component);
    const bool changed = followed && followed->changed;
    // A new tracker clears the old failure and gets its own subscription. An update of the same
    // tracker keeps both and only announces the state.
    if (changed) {
      std::lock_guard lock(mutex_);
      updateError_.reset();
    }
    if (changed) {
      unsubscribe();
      if (isEnabled()) subscribeToPersonTracker();
    }
    onStateChanged();
  } else if (dynamic_cast<ControllerComponent*>(&component) != nullptr) {
    (void)followed_.followAs<ControllerComponent>(component);
  }
}

void PositionalTriggerComponent::onComponentRemoved(Component& component) {
  bool trackerRemoved = false;
  {
    auto forgotten = followed_.forget(component);
    trackerRemoved = forgotten && forgotten.role() == decltype(followed_)::kRole<PersonTrackerRole>;
  }
  // A removed controller is merely forgotten; only losing the tracker ends the subscription and
  // the stay.
  if (!trackerRemoved) return;
  unsubscribe();
  resetStay();
  onStateChanged();
}

void PositionalTriggerComponent::onUninstall() {
  unsubscribe();
  resetStay();
}

void registerPositionalTriggerComponent(ComponentFactory& factory,
                                        const PositionalTriggerComponent::Services& services) {
  // Services is captured by value, so the factory function does not depend on the caller's object
  // staying alive.
  factory.registerComponent(ComponentId::POSITIONAL_TRIGGER, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<PositionalTriggerComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::POSITIONAL_TRIGGER,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return PositionalTriggerComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
