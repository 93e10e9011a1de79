/*
 * Runs the life of a camera controller behind a device component: creating it on an executor,
 * setting it up, watching its connection and closing it. Subclasses supply the controller and its
 * setup. The mutex guards the controller, the connecting flag, the last failure and a generation
 * number, and the controller is created, set up and closed with it released. Each enable takes a
 * new generation, and a withdrawal or disable moves it on, so a late result can tell it is no
 * longer wanted. State changes are announced after the fields have been updated.
 */
#include "components/controllers/base_controller_component.h"

#include <stdexcept>

#include "components/device_core.h"
#include "core/error_text.h"
#include "devices/component_kinds.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "ptz/ptz_initialization_failed_exception.h"

namespace tavo::components {

using devices::devicesLogger;

BaseControllerComponent::BaseControllerComponent(runtime::Executor& executor) : executor_(executor) {}

BaseControllerComponent::~BaseControllerComponent() {
  // Moved out under the lock and closed after it, so a slow close doesn't hold up other users of
  // the mutex.
  std::shared_ptr<ptz::StatefulPTZController> controller;
  {
    std::lock_guard lock(mutex_);
    controller = std::move(controller_);
  }
  stateSubscription_.cancel();
  if (!controller) return;
  // A close that fails (an engine that is not there to be sent home) must not escape a destructor.
  try {
    controller->close();
  } catch (const std::exception& e) {
    devicesLogger().error("Error when closing %s: %s", typeid(*controller).name(), e.what());
  }
}

// Works only while a shared_ptr owns the component. In a constructor or destructor
// shared_from_this would throw.
std::shared_ptr<BaseControllerComponent> BaseControllerComponent::self() {
  return std::static_pointer_cast<BaseControllerComponent>(shared_from_this());
}

// Connecting is tested first because the controller is already stored while its setup still runs.
// Without that order a half-ready camera would show as RUNNING.
ComponentFeedback BaseControllerComponent::getFeedback() const {
  std::shared_ptr<ptz::StatefulPTZController> controller;
  {
    std::lock_guard lock(mutex_);
    if (connecting_) return {ComponentState::LOADING, "Connecting..."};
    controller = controller_;
  }
  if (!controller) {
    std::lock_guard lock(mutex_);
    if (failure_) return {ComponentState::ERROR, "Could not connect to the camera: " + *failure_};
    return {ComponentState::OFF, ""};
  }
  auto state = controller->getState();
  // A controller that has no state yet is reported as RUNNING; only a known disconnect is an
  // error.
  if (state && state->getConnectionState() == ptz::ConnectionState::DISCONNECTED) {
    auto problem = state->getConnectionProblem();
    auto message = disconnectedMessage(*state);
    return {ComponentState::ERROR, problem ? message + ": " + *problem : message};
  }
  return {ComponentState::RUNNING, ""};
}

// True from the moment the controller is stored, so also while it is still being set up.
bool BaseControllerComponent::isEnabled() const {
  std::lock_guard lock(mutex_);
  return controller_ != nullptr;
}

// The caller shares ownership: the object outlives a disable, but may already be closed.
std::shared_ptr<ptz::StatefulPTZController> BaseControllerComponent::getController() const {
  std::lock_guard lock(mutex_);
  return controller_;
}

// Acts on a snapshot of the fields, taken in one go. The lock is released before anything else
// happens, because the helpers called below take the mutex themselves.
void BaseControllerComponent::setEnabled(bool enabled) {
  bool hasController;
  bool connecting;
  bool hadFailure;
  {
    std::lock_guard lock(mutex_);
    hasController = controller_ != nullptr;
    connecting = connecting_;
    hadFailure = failure_.has_value();
    // Any new request replaces what the last failed enable had to say.
    if (!connecting) failure_.reset();
  }
  if (!enabled && !hasController && !connecting && hadFailure) {
    onStateChanged();  // from the failure back to OFF
    return;
  }
  if (enabled && !hasController) {
    if (connecting) return;  // the enable under way brings the controller
    doEnable();
    // The controller is there already if the executor ran the task at once. Otherwise doEnable has
    // announced the connecting state and the task's outcome is announced later.
    if (isEnabled()) onStateChanged();
  } else if (!enabled && hasController) {
    disable();
    {
      // A controller still setting up goes with its enable; otherwise the component would show "Connecting..."
      // for ever and refuse the next enable as already under way.
      std::lock_guard lock(mutex_);
      connecting_ = false;
    }
    onStateChanged();
  } else if (!enabled && connecting) {
    // Withdraws the enable under way; its controller is closed when it arrives.
    {
      std::lock_guard lock(mutex_);
      // The pending task holds the old number, say 4, finds 5 here and closes the controller it
      // made instead of storing it.
      ++generation_;
      connecting_ = false;
    }
    onStateChanged();
  }
}

// Starts an enable and returns; the outcome arrives through enabled() or failed(), both given the
// generation taken here.
void BaseControllerComponent::doEnable() {
  std::uint64_t generation;
  bool announce;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    // A rebuild during setup finds the flag already set, and listeners have then been told of the
    // connecting state.
    announce = !connecting_;
    connecting_ = true;
    failure_.reset();
  }
  if (announce) onStateChanged();
  // The queued task must not keep the component alive. If it is gone by the time the task runs,
  // nothing is created.
  std::weak_ptr<BaseControllerComponent> weak = self();
  executor_.execute([weak, generation] {
    auto component = weak.lock();
    if (!component) return;
    std::shared_ptr<ptz::StatefulPTZController> controller;
    try {
      controller = component->createController();
      bool current;
      {
        std::lock_guard lock(component->mutex_);
        current = generation == component->generation_;
        // Stored before the setup starts, so that a disable during setup finds the controller and
        // can close it. Comparing and storing under one lock leaves no gap for a withdrawal.
        if (current) component->controller_ = controller;
      }
      if (!current) {
        controller->close();
        return;
      }
      component->setUpController(controller)
          .subscribe(runtime::Observer<std::monostate>{.onError =
                                                           [weak, generation, controller](std::exception_ptr error) {
                                                             if (auto owner = weak.lock())
                                                               owner->failed(generation, controller,
                                                                             core::errorMessage(error));
                                                           },
                                                       .onComplete =
                                                           [weak, generation, controller] {
                                                             if (auto owner = weak.lock())
                                                               owner->enabled(generation, controller);
                                                           }})
          .release();
    } catch (const std::exception& e) {
      // The controller is null here if createController was what threw, and failed() allows for
      // that.
      component->failed(generation, controller, e.what());
    }
  });
}

void BaseControllerComponent::enabled(std::uint64_t generation,
                                      const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  {
    std::lock_guard lock(mutex_);
    // Ignores a setup that finishes after its enable was withdrawn or its controller replaced.
    if (generation != generation_ || controller_ != controller) return;
  }
  devicesLogger().info("Controller component enabled");
  // Done before the connecting flag is cleared, so the component already follows the connection
  // when it first reports RUNNING.
  subscribeToConnectionState(controller);
  bool announce;
  {
    std::lock_guard lock(mutex_);
    announce = connecting_;
    connecting_ = false;
  }
  if (announce) onStateChanged();
}

void BaseControllerComponent::failed(std::uint64_t generation,
                                     const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                     const std::string& error) {
  auto device = getDevice();
  devicesLogger().warn("Failed to enable controller component on device %s: %s",
                       device ? device->toString() : std::string("null"), error);
  bool current;
  {
    std::lock_guard lock(mutex_);
    // Decided before the cleanup, because disable() moves the generation on and the failure would
    // then look outdated. The failure is also stored first, so listeners told by onUninstall
    // already read ERROR.
    current = generation == generation_;
    // Shown until the next request: an enable that failed is not the same as a component switched off.
    if (current) failure_ = error;
  }
  if (current) {
    // The current enable failed: closes the controller if one was stored, and ends the connecting
    // state.
    onUninstall();
  } else if (controller && controller != getController()) {
    // An outdated enable may only close its own controller, never the one now in use.
    controller->close();
  }
}

// Replaces any earlier subscription. A null controller, or one without a state, leaves the
// component with none.
void BaseControllerComponent::subscribeToConnectionState(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  stateSubscription_.cancel();
  auto state = controller ? controller->getState() : nullptr;
  if (!state) return;
  // Shared by the callback's copies and atomic, as updates may come from other threads.
  auto last = std::make_shared<std::atomic<ptz::ConnectionState>>(state->getConnectionState());
  std::weak_ptr<BaseControllerComponent> weak = self();
  auto subscription = state->getUpdateStream().subscribe(runtime::Observer<std::shared_ptr<ptz::PTZState>>{
      .onNext =
          [weak, last](const std::shared_ptr<ptz::PTZState>& updated) {
            auto now = updated->getConnectionState();
            // Only a change counts: the updates CONNECTED, CONNECTED, DISCONNECTED after an
            // initial CONNECTED lead to one announcement. Position updates would otherwise flood
            // the listeners.
            if (last->exchange(now) == now) return;
            if (auto component = weak.lock()) component->onStateChanged();
          },
      .onError =
          [](std::exception_ptr error) {
            devicesLogger().warn("Controller state subscription failed: %s", core::errorMessage(error));
          }});
  std::lock_guard lock(mutex_);
  stateSubscription_ = std::move(subscription);
}

// Leaves the connecting flag alone and announces nothing; both are up to the caller. Does no harm
// when there is no controller.
void BaseControllerComponent::disable() {
  std::shared_ptr<ptz::StatefulPTZController> controller;
  runtime::Subscription subscription;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    subscription = std::move(stateSubscription_);
    controller = std::move(controller_);
  }
  // Cancelled before the close, so that the disconnect it causes isn't announced as a lost
  // connection.
  subscription.cancel();
  if (!controller) return;
  try {
    controller->close();
  } catch (const std::exception& e) {
    devicesLogger().error("Error when closing %s: %s", typeid(*controller).name(), e.what());
  }
}

// Also the cleanup after a failed enable. It announces only if an enable was still under way.
void BaseControllerComponent::onUninstall() {
  if (getController()) disable();
  bool announce;
  {
    std::lock_guard lock(mutex_);
    announce = connecting_;
    connecting_ = false;
  }
  if (announce) onStateChanged();
}

void BaseControllerComponent::onSettingsChanged() {
  rebuildIfRunning();
}

// Restarts a component that has a controller or whose last enable failed. One that is switched off
// stays off.
void BaseControllerComponent::rebuildIfRunning() {
  bool failed;
  {
    std::lock_guard lock(mutex_);
    failed = failure_.has_value() && !connecting_;
  }
  if (getController()) {
    disable();
  } else if (!failed) {
    return;
  }
  // An enable that failed is tried again: the change may be what it lacked (a host that now resolves).
  doEnable();
  // Needed because doEnable says nothing when the connecting flag was already set.
  onStateChanged();
}

void BaseControllerComponent::requireHost(std::string_view host) const {
  if (!host.empty()) return;
  // The table is indexed by the component id's number, so its rows must keep the order of the
  // enum.
  const auto& facts = devices::kKindFacts[static_cast<std::size_t>(getId())];
  throw ptz::PTZInitializationFailedException("No host is set: set " + std::string(facts.key) +
                                              ".host to the camera's address");
}

void BaseControllerComponent::updateHomePosition() {
  auto controller = getController();
  if (!controller) throw std::logic_error("No PTZ controller");
  auto state = controller->getState();
  auto position = state ? state->getCurrentPosition() : std::nullopt;
  // A state that doesn't know its position yet is treated like no state: there is nothing to store
  // as home.
  if (!position) throw std::logic_error("PTZ controller has no state");
  devicesLogger().info("Updating home position to %s", position->toString());
  auto settings = getSettings();
  // An unchanged position isn't written again, which spares the work a settings change sets off.
  if (homeOf(*settings) == position) return;
  setSettings(withHome(*settings, *position));
}

}  // namespace tavo::components
