/*
 * Makes a Sony controller from the current settings, sets it up and registers the component with
 * the factory.
 */
#include "components/controllers/http/sony_cgi/sony_cgi_controller_component.h"

#include "ptz/sony/sony_ptz_controller.h"

namespace tavo::components {

std::shared_ptr<ptz::StatefulPTZController> SonyCGIControllerComponent::createController() {
  auto settings = current();
  const auto& record = settings->record();
  // Null and empty hosts look the same to this check, which comes before the controller is built.
  requireHost(record.host().value_or(""));
  // A missing user or password is passed as an empty string, while home stays optional. The
  // password is the real one, since masking touches only the text form.
  return std::make_shared<ptz::sony::SonyPTZController>(record.host().value_or(""), services_.scheduler,
                                                        services_.stopwatch, record.home(), record.user().value_or(""),
                                                        record.pass().value_or(""));
}

ptz::Completion SonyCGIControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  // Must name the type that createController makes.
  return setUpAs<ptz::sony::SonyPTZController>(controller);
}

void registerSonyCGIControllerComponent(devices::ComponentFactory& factory, const HttpControllerServices& services) {
  registerRecordComponent<SonyCGIControllerComponent, SonyCGIControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_SONY_CGI, services);
}

}  // namespace tavo::components
