#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "components/device_core.h"
#include "devices/base_component.h"
#include "devices/controller_component.h"
#include "ptz/single_streams.h"
#include "runtime/executor.h"
#include "runtime/subscription.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ComponentSettings;
using devices::ControllerComponent;

// The life cycle every networked camera controller component shares: enabling builds the kind's controller
// and runs its set-up on a worker (feedback LOADING "Connecting..." meanwhile), the feedback then follows the
// camera's connection (with the state's reason while disconnected), disabling closes the controller, and a
// settings change rebuilds a running one and retries one whose enable failed. The component is enabled exactly while it
// holds a controller; an enable that failed leaves it disabled with ERROR and the failure until the next enable or
// disable.
//
// Requests that overlap an enable under way are tied to a generation: an outcome of a superseded enable never
// touches the current controller, and a controller built for a request that was withdrawn is closed at once.
class BaseControllerComponent : public BaseComponent, public ControllerComponent {
 public:
  // `executor` runs the enable work and its outcome.
  explicit BaseControllerComponent(runtime::Executor& executor);
  ~BaseControllerComponent() override;

  // Component
  ComponentFeedback getFeedback() const override;
  bool isEnabled() const override;
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // ControllerComponent
  std::shared_ptr<ptz::StatefulPTZController> getController() const override;
  // Throws std::logic_error "No PTZ controller" while disabled.
  void updateHomePosition() override;

  // BaseComponent
  void onInstall() override {}
  // A running controller is rebuilt from the new record.
  void onSettingsChanged() override;

 protected:
  // The kind's controller for the current settings, built on the worker. Throws (PTZInitializationFailedException
  // for a camera that cannot be reached) to fail the enable.
  virtual std::shared_ptr<ptz::StatefulPTZController> createController() = 0;
  // The set-up of a controller just built; the enable completes with it.
  virtual ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) = 0;
  // The home of a settings record of this kind, and a copy with another home.
  virtual std::optional<geometry::PTZPosition> homeOf(const ComponentSettings& settings) const = 0;
  virtual SettingsPtr withHome(const ComponentSettings& settings, const geometry::PTZPosition& home) const = 0;

  // The feedback message while the camera of `state` is disconnected.
  virtual std::string disconnectedMessage(const ptz::PTZState&) const { return "Disconnected"; }

  // Fails the enable when the settings name no host: a controller without one has no camera to talk to.
  // Throws PTZInitializationFailedException "No host is set: set <key>.host to the camera's address".
  void requireHost(std::string_view host) const;
  // Disables a running controller and enables anew with the current settings; a component whose last enable
  // failed (ERROR) is enabled anew as well.
  void rebuildIfRunning();
  std::shared_ptr<BaseControllerComponent> self();

 private:
  void doEnable();
  void disable();
  void enabled(std::uint64_t generation, const std::shared_ptr<ptz::StatefulPTZController>& controller);
  void failed(std::uint64_t generation, const std::shared_ptr<ptz::StatefulPTZController>& controller,
              const std::string& error);
  void subscribeToConnectionState(const std::shared_ptr<ptz::StatefulPTZController>& controller);

  runtime::Executor& executor_;
  mutable std::mutex mutex_;
  std::shared_ptr<ptz::StatefulPTZController> controller_;
  runtime::Subscription stateSubscription_;
  bool connecting_ = false;
  // The error of the last enable, while no request has followed it.
  std::optional<std::string> failure_;
  // Raised by every enable and disable request.
  std::uint64_t generation_ = 0;
};

}  // namespace tavo::components
