#include "components/controllers/http/canon/canon_controller_component.h"

#include "ptz/canon/canon_ptz_controller.h"

namespace tavo::components {

std::shared_ptr<ptz::StatefulPTZController> CanonControllerComponent::createController() {
  auto settings = current();
  const auto& record = settings->record();
  requireHost(record.host().value_or(""));
  return std::make_shared<ptz::canon::CanonPTZController>(record.host().value_or(""), services_.scheduler,
                                                          services_.stopwatch, record.home());
}

ptz::Completion CanonControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  return setUpAs<ptz::canon::CanonPTZController>(controller);
}

void registerCanonControllerComponent(devices::ComponentFactory& factory, const HttpControllerServices& services) {
  registerRecordComponent<CanonControllerComponent, CanonControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_CANON, services);
}

}  // namespace tavo::components
