#include "components/controllers/http/http_controller_components.h"

#include "ptz/canon/canon_ptz_controller.h"
#include "ptz/panasonic/panasonic_ptz_controller.h"
#include "ptz/sony/sony_ptz_controller.h"
#include "ptz/unreal/unreal_engine_ptz_controller.h"

namespace tavo::devices {

namespace {

template <class Controller>
ptz::Completion setUpAs(const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  return std::static_pointer_cast<Controller>(controller)->setup();
}

}  // namespace

std::shared_ptr<ptz::StatefulPTZController> PanasonicControllerComponent::createController() {
  auto settings = current();
  const auto& record = settings->record();
  return std::make_shared<ptz::panasonic::PanasonicPTZController>(
      record.host().value_or(""), services_.scheduler, services_.stopwatch,
      ptz::panasonic::PanasonicPTZController::Settings{.home = record.home(),
                                                       .focusAfterPositionChange = record.focusAfterPositionChange(),
                                                       .returnToHomeSpeed = record.returnToHomeSpeed(),
                                                       .updateTimeMillis = record.updateTimeMillis()});
}

ptz::Completion PanasonicControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  return setUpAs<ptz::panasonic::PanasonicPTZController>(controller);
}

std::shared_ptr<ptz::StatefulPTZController> CanonControllerComponent::createController() {
  auto settings = current();
  const auto& record = settings->record();
  return std::make_shared<ptz::canon::CanonPTZController>(record.host().value_or(""), services_.scheduler,
                                                          services_.stopwatch, record.home());
}

ptz::Completion CanonControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  return setUpAs<ptz::canon::CanonPTZController>(controller);
}

std::shared_ptr<ptz::StatefulPTZController> SonyCGIControllerComponent::createController() {
  auto settings = current();
  const auto& record = settings->record();
  return std::make_shared<ptz::sony::SonyPTZController>(record.host().value_or(""), services_.scheduler,
                                                        services_.stopwatch, record.home(), record.user().value_or(""),
                                                        record.pass().value_or(""));
}

ptz::Completion SonyCGIControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  return setUpAs<ptz::sony::SonyPTZController>(controller);
}

std::shared_ptr<ptz::StatefulPTZController> UnrealEngineControllerComponent::createController() {
  return std::make_shared<ptz::unreal::UnrealEnginePTZController>(services_.stopwatch, services_.scheduler,
                                                                  current()->record().port());
}

void registerHttpControllerComponents(ComponentFactory& factory, const HttpControllerServices& services) {
  registerRecordComponent<PanasonicControllerComponent, PanasonicControllerSettingsRecord>(
      factory, ComponentId::CONTROLLER_PANASONIC, services);
  registerRecordComponent<CanonControllerComponent, CanonControllerSettingsRecord>(
      factory, ComponentId::CONTROLLER_CANON, services);
  registerRecordComponent<SonyCGIControllerComponent, SonyCGIControllerSettingsRecord>(
      factory, ComponentId::CONTROLLER_SONY_CGI, services);
  registerRecordComponent<UnrealEngineControllerComponent, UnrealEngineControllerSettingsRecord>(
      factory, ComponentId::CONTROLLER_UNREAL_ENGINE, services);
}

}  // namespace tavo::devices
