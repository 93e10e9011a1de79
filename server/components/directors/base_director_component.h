#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "components/device_core.h"
#include "core/shared_slot.h"
#include "devices/base_component.h"
#include "devices/controller_component.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/director_component.h"
#include "devices/errors.h"
#include "director/tracking_director.h"
#include "runtime/errors.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::devicesLogger;
using devices::DirectorComponent;
using devices::IllegalStateError;
using devices::SettingsComponent;

// What the director kinds share: the director they built, whether the user enabled them, the counted pause
// that stands the director aside while presets and panorama capture move the camera, and the feedback rule.
// Pauses nest: the first pauses the director, the last one to end resumes it, in any order of ending.
template <typename Settings>
class BaseDirectorComponent : public SettingsComponent<Settings>, public virtual DirectorComponent {
 public:
  // Component
  bool isEnabled() const override { return enabled_.load(); }

  // DirectorComponent
  void pauseForAction(ptz::Completion action) override {
    ++pauseCount_;
    if (auto director = this->director(); director && !director->isPaused()) director->setPaused(true, false);
    std::weak_ptr<BaseComponent> weak = this->weak_from_this();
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
      static_cast<BaseDirectorComponent&>(*self).unblock();
    };
    action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
  }

  // BaseComponent
  void onInstall() override {}

  int pauseCount() const { return pauseCount_.load(); }

 protected:
  // Ends one pause; the last one resumes the director. Runs on the thread that ended the action and never
  // throws, so the count falls also for a component that has left its device.
  void unblock() {
    if (pauseCount_.fetch_sub(1) != 1) return;
    auto director = this->director();
    if (!director) return;
    auto device = this->getDevice();
    devicesLogger().info("Unblocking director for device %s", device ? device->getName() : std::string("null"));
    director->setPaused(false, false);
  }

  // The shared rule: what keeps the director from running, given the dependencies as the kind last saw them.
  ComponentFeedback getFeedback(const Component* trackerComponent, bool requiresTracker,
                                const ControllerComponent* controllerComponent, bool running) const {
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
    return {ComponentState::ERROR, ""};
  }

  // A zero movement, unless the camera is busy with an action of its own.
  static void stopCamera(const std::shared_ptr<ptz::StatefulPTZController>& controller) {
    if (controller && !controller->isBusyWithAction()) controller->setMovement(0, 0, 0);
  }
  // `limits` with `border` moved to the picture edge of the camera of `controller` (none: IllegalStateError "No
  // controller"), logged for the device.
  geometry::BorderLimits learnBorder(const ControllerComponent* controller, geometry::Border border,
                                     const geometry::BorderLimits& limits) const {
    if (controller == nullptr) throw IllegalStateError("No controller");
    auto learned = controller->learnBorderLimit(border, limits);
    auto device = this->getDevice();
    devicesLogger().info("Updating %s border for device %s; new limits = %s", geometry::toString(border),
                         device ? device->toString() : std::string("null"), learned.toString());
    return learned;
  }

  std::shared_ptr<director::Director> director() const { return director_.load(); }
  void setDirector(std::shared_ptr<director::Director> director) { director_.store(std::move(director)); }
  void storeEnabled(bool enabled) { enabled_.store(enabled); }

 private:
  std::atomic<int> pauseCount_{0};
  core::SharedSlot<std::shared_ptr<director::Director>> director_;  // read by ticks on other threads
  std::atomic<bool> enabled_{false};
};

}  // namespace tavo::components
