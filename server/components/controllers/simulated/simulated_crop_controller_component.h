#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "components/controllers/simulated/simulated_crop_controller_settings.h"
#include "components/device_core.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/component_roles.h"
#include "devices/controller_component.h"
#include "devices/video_input_component.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::InputComponent;
using devices::SettingsComponent;
using devices::VideoInputComponent;

// A camera without hardware: a crop window over the device's own video input, moved like a PTZ camera. The
// controller follows the device's input component: it is built as soon as the component is enabled and a video
// input is there, rebuilt on another input or new settings, and closed when the input goes.
//
// While disabled, input and settings changes are only recorded; enabling builds. The steps run under a lock of
// the component's own and announce after releasing it, since the announcement reaches components that read
// getController() under their own locks on other threads.
class SimulatedCropControllerComponent final : public SettingsComponent<SimulatedCropControllerSettingsRecord>,
                                               public ControllerComponent {
 public:
  SimulatedCropControllerComponent(runtime::ScheduledExecutor& scheduler, core::Stopwatch& stopwatch);
  ~SimulatedCropControllerComponent() override;

  static std::shared_ptr<const SimulatedCropControllerSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::CONTROLLER_SIMULATED_CROP; }
  bool isEnabled() const override;
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  // Shows the whole picture again.
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // ControllerComponent
  std::shared_ptr<ptz::StatefulPTZController> getController() const override;
  // Throws IllegalStateError without a controller.
  void updateHomePosition() override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override {}
  // An enabled component builds a new controller with the new home.
  void onSettingsChanged() override;

 private:
  // What a step leaves to do once the lock is released: announce, and hand a build failure to the caller.
  struct Outcome {
    bool announce = false;
    std::exception_ptr failure;
  };

  // Brings the controller in line with `input`. Caller holds mutex_.
  Outcome tryEnableLocked(const std::shared_ptr<InputComponent>& input, bool force);
  void finish(const Outcome& outcome);
  // A controller over the input's crop stage that keeps the input alive as long as it is held.
  std::shared_ptr<ptz::simulated::SimulatedCropPTZController> buildController(
      const std::shared_ptr<InputComponent>& input, VideoInputComponent& video);
  // Closes the controller, if any; the crop returns to the full picture unless the component stays enabled.
  bool disableLocked();
  void tryEnable(std::shared_ptr<InputComponent> input, bool force);

  runtime::ScheduledExecutor& scheduler_;
  core::Stopwatch& stopwatch_;

  mutable std::mutex mutex_;
  std::shared_ptr<InputComponent> inputComponent_;
  std::shared_ptr<ptz::simulated::SimulatedCropPTZController> controller_;
  bool enabled_ = false;
};

struct SimulatedCropServices {
  runtime::ScheduledExecutor& scheduler;
  core::Stopwatch& stopwatch;
};

// Registers the crop camera kind and the reader of its settings.
void registerSimulatedCropControllerComponent(ComponentFactory& factory, const SimulatedCropServices& services);

}  // namespace tavo::components
