/*
 * Implements the pause counting, feedback rule, camera stop and border learning that the director
 * kinds share. Each pause raises a count and subscribes to its action; when the action completes
 * or fails the count falls, and the last pause to end resumes the director. Pauses may end on
 * other threads, so the count is atomic.
 */
#include "components/directors/base_director_component.h"

#include <exception>
#include <string>
#include <variant>

#include "devices/device.h"
#include "devices/devices_logger.h"
#include "runtime/errors.h"

namespace tavo::components {

using devices::devicesLogger;

void BaseDirectorComponent::pauseForAction(ptz::Completion action) {
  // Raised before subscribing: an action that ends during the subscription then finds its own
  // pause counted and can resume the director.
  ++pauseCount_;
  if (auto director = this->director(); director && !director->isPaused()) director->setPaused(true, false);
  // Weak, so a long action does not keep a removed component alive.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  runtime::Observer<std::monostate> observer;
  observer.onComplete = [weak] {
    if (auto self = weak.lock()) static_cast<BaseDirectorComponent&>(*self).unblock();
  };
  observer.onError = [weak](std::exception_ptr error) {
    auto self = weak.lock();
    if (!self) return;
    try {
      std::rethrow_exception(error);
    } catch (const runtime::CancelledError&) {
      devicesLogger().info("Blocking action was cancelled");
    } catch (const std::exception& e) {
      devicesLogger().warn("Exception during block action: %s", e.what());
    } catch (...) {
      devicesLogger().warn("Exception during block action");
    }
    // A failed or cancelled action ends its pause too; otherwise the count would never return to
    // zero and the director would stay paused.
    static_cast<BaseDirectorComponent&>(*self).unblock();
  };
  action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
}

void BaseDirectorComponent::unblock() {
  // fetch_sub returns the earlier count: of two pauses the first to end sees 2 and leaves, the
  // last sees 1 and resumes.
  if (pauseCount_.fetch_sub(1) != 1) return;
  auto director = this->director();
  if (!director) return;
  auto device = getDevice();
  devicesLogger().info("Unblocking director for device %s", device ? device->getName() : std::string("null"));
  director->setPaused(false, false);
}

// The first obstacle found is the one shown, so missing components are reported before disabled
// ones.
ComponentFeedback BaseDirectorComponent::getFeedback(const Component* trackerComponent, bool requiresTracker,
                                                     const ControllerComponent* controllerComponent,
                                                     bool running) const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  if (requiresTracker && trackerComponent == nullptr) {
    return {ComponentState::ERROR, "Missing person tracker component"};
  }
  if (controllerComponent == nullptr) return {ComponentState::ERROR, "Missing controller component"};
  if (!controllerComponent->isEnabled()) return {ComponentState::ERROR, "Please enable the controller component"};
  if (requiresTracker && !trackerComponent->isEnabled()) {
    return {ComponentState::ERROR, "Please enable the person tracker component"};
  }
  if (running) return {ComponentState::RUNNING, ""};
  // Nothing is missing or disabled, yet the director does not run, for example after a failed
  // tick.
  return {ComponentState::ERROR, ""};
}

void BaseDirectorComponent::stopCamera(const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  if (controller && !controller->isBusyWithAction()) controller->setMovement(0, 0, 0);
}

geometry::BorderLimits BaseDirectorComponent::learnBorder(const ControllerComponent* controller,
                                                          geometry::Border border,
                                                          const geometry::BorderLimits& limits) const {
  if (controller == nullptr) throw IllegalStateError("No controller");
  auto learned = controller->learnBorderLimit(border, limits);
  auto device = getDevice();
  devicesLogger().info("Updating %s border for device %s; new limits = %s", geometry::toString(border),
                       device ? device->toString() : std::string("null"), learned.toString());
  return learned;
}

}  // namespace tavo::components
