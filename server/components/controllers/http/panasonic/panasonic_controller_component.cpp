/*
 * Turns the current Panasonic settings into a controller, sets that controller up and registers
 * the component with the factory. Settings and services come from the base classes.
 */
#include "components/controllers/http/panasonic/panasonic_controller_component.h"

#include "ptz/panasonic/panasonic_ptz_controller.h"

namespace tavo::components {

std::shared_ptr<ptz::StatefulPTZController> PanasonicControllerComponent::createController() {
  // The values below all come from this one settings object, so they belong together even if the
  // settings are replaced meanwhile.
  auto settings = current();
  const auto& record = settings->record();
  // A null host becomes an empty string, so both look the same to this check, which runs before
  // the controller is built.
  requireHost(record.host().value_or(""));
  return std::make_shared<ptz::panasonic::PanasonicPTZController>(
      record.host().value_or(""), services_.scheduler, services_.stopwatch,
      ptz::panasonic::PanasonicPTZController::Settings{.home = record.home(),
                                                       .focusAfterPositionChange = record.focusAfterPositionChange(),
                                                       .returnToHomeSpeed = record.returnToHomeSpeed(),
                                                       .updateTimeMillis = record.updateTimeMillis()});
}

ptz::Completion PanasonicControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  // The type named here must be the one createController makes.
  return setUpAs<ptz::panasonic::PanasonicPTZController>(controller);
}

void registerPanasonicControllerComponent(devices::ComponentFactory& factory, const HttpControllerServices& services) {
  registerRecordComponent<PanasonicControllerComponent, PanasonicControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_PANASONIC, services);
}

}  // namespace tavo::components
