#include "components/controllers/simulated/simulated_crop_controller_component.h"

#include "components/device_core.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "devices/video_input_component.h"

namespace tavo::components {

using devices::devicesLogger;
using devices::IllegalStateError;
using devices::InputComponent;
using devices::sharedComponent;
using devices::VideoInputComponent;

namespace {

VideoInputComponent* asVideoInput(const std::shared_ptr<InputComponent>& input) {
  return dynamic_cast<VideoInputComponent*>(input.get());
}

}  // namespace

SimulatedCropControllerComponent::SimulatedCropControllerComponent(runtime::ScheduledExecutor& scheduler,
                                                                   core::Stopwatch& stopwatch)
    : scheduler_(scheduler), stopwatch_(stopwatch) {}

SimulatedCropControllerComponent::~SimulatedCropControllerComponent() {
  if (controller_) controller_->close(false);
}

std::shared_ptr<const SimulatedCropControllerSettingsRecord> SimulatedCropControllerComponent::defaults() {
  static const auto instance = SimulatedCropControllerSettingsRecord::of(SimulatedCropControllerSettings());
  return instance;
}

ComponentFeedback SimulatedCropControllerComponent::getFeedback() const {
  std::lock_guard lock(mutex_);
  if (!enabled_) return {ComponentState::OFF, ""};
  if (!inputComponent_) return {ComponentState::ERROR, "Missing input component"};
  if (asVideoInput(inputComponent_) == nullptr) return {ComponentState::ERROR, "Incompatible input component"};
  if (!controller_) return {ComponentState::ERROR, "Failed to create controller"};
  return {ComponentState::RUNNING, ""};
}

bool SimulatedCropControllerComponent::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::shared_ptr<ptz::StatefulPTZController> SimulatedCropControllerComponent::getController() const {
  std::lock_guard lock(mutex_);
  return controller_;
}

void SimulatedCropControllerComponent::setEnabled(bool enabled) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    const bool changed = enabled_ != enabled;
    enabled_ = enabled;
    if (enabled) {
      outcome = tryEnableLocked(inputComponent_, false);
    } else {
      // The feedback turns OFF also when there was no controller to close.
      outcome.announce = disableLocked() || changed;
    }
  }
  finish(outcome);
}

void SimulatedCropControllerComponent::finish(const Outcome& outcome) {
  if (outcome.announce) onStateChanged();
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

void SimulatedCropControllerComponent::onComponentUpdated(Component& component) {
  auto* input = dynamic_cast<InputComponent*>(&component);
  if (input == nullptr) return;
  tryEnable(sharedComponent<InputComponent>(*input), false);
}

void SimulatedCropControllerComponent::onComponentRemoved(Component& component) {
  {
    std::lock_guard lock(mutex_);
    if (!inputComponent_ || dynamic_cast<Component*>(inputComponent_.get()) != &component) return;
  }
  tryEnable(nullptr, false);
}

void SimulatedCropControllerComponent::onSettingsChanged() {
  std::shared_ptr<InputComponent> input;
  {
    std::lock_guard lock(mutex_);
    input = inputComponent_;
  }
  tryEnable(std::move(input), true);
}

void SimulatedCropControllerComponent::onUninstall() {
  std::lock_guard lock(mutex_);
  if (!controller_) return;
  controller_->close(true);
  controller_.reset();
}

void SimulatedCropControllerComponent::updateHomePosition() {
  auto controller = getController();
  if (!controller) throw IllegalStateError("No PTZ controller");
  auto position = controller->getState()->getCurrentPosition();
  if (!position) throw IllegalStateError("PTZ controller has no state");
  devicesLogger().info("Updating home position to %s", position->toString());
  auto current = settings();
  if (current->record().home() == position) return;
  setSettings(SimulatedCropControllerSettingsRecord::of(current->record().withHome(position)));
}

void SimulatedCropControllerComponent::tryEnable(std::shared_ptr<InputComponent> input, bool force) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
      inputComponent_ = std::move(input);
      return;
    }
    outcome = tryEnableLocked(input, force);
  }
  finish(outcome);
}

SimulatedCropControllerComponent::Outcome SimulatedCropControllerComponent::tryEnableLocked(
    const std::shared_ptr<InputComponent>& input, bool force) {
  auto* video = asVideoInput(input);
  if (video == nullptr) {
    disableLocked();
  } else if (force || !controller_ || input != inputComponent_) {
    const bool closed = disableLocked();
    try {
      controller_ = buildController(input, *video);
    } catch (...) {
      // The input stays as it was; the closed controller is news all the same.
      return {closed, std::current_exception()};
    }
  }
  inputComponent_ = input;
  return {true, nullptr};
}

std::shared_ptr<ptz::simulated::SimulatedCropPTZController> SimulatedCropControllerComponent::buildController(
    const std::shared_ptr<InputComponent>& input, VideoInputComponent& video) {
  // Whoever still holds the controller (a director's update under way) keeps the input, and so the crop stage
  // the controller writes to, alive.
  struct Holder {
    std::shared_ptr<InputComponent> input;
    std::shared_ptr<ptz::simulated::SimulatedCropPTZController> controller;
  };
  auto holder = std::make_shared<Holder>(
      Holder{input, std::make_shared<ptz::simulated::SimulatedCropPTZController>(
                        video.getPtzSourceModifier(), settings()->record().home(), scheduler_, stopwatch_)});
  return {holder, holder->controller.get()};
}

bool SimulatedCropControllerComponent::disableLocked() {
  if (!controller_) return false;
  controller_->close(!enabled_);
  controller_.reset();
  return true;
}

void registerSimulatedCropControllerComponent(ComponentFactory& factory, const SimulatedCropServices& services) {
  factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<SimulatedCropControllerComponent>(services.scheduler, services.stopwatch);
  });
  factory.registerSettingsReader(ComponentId::CONTROLLER_SIMULATED_CROP, [](const nlohmann::ordered_json& json) {
    return SimulatedCropControllerSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components
