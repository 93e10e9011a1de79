#include "components/controllers/http/unreal/unreal_engine_controller_component.h"

#include "ptz/unreal/unreal_engine_ptz_controller.h"

namespace tavo::components {

std::shared_ptr<ptz::StatefulPTZController> UnrealEngineControllerComponent::createController() {
  return std::make_shared<ptz::unreal::UnrealEnginePTZController>(services_.stopwatch, services_.scheduler,
                                                                  current()->record().port());
}

ptz::Completion UnrealEngineControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  // An engine that does not answer leaves the controller enabled, its state disconnected with the reason, which
  // the feedback shows; the enable does not fail for it.
  auto read = controller->refreshPtzState(kSetUpRead);
  return ptz::Completion([read](const runtime::SinkPtr<std::monostate>& sink) {
    try {
      read.first().get();
    } catch (const std::exception&) {
    }
    sink->complete();
  });
}

void registerUnrealEngineControllerComponent(devices::ComponentFactory& factory,
                                             const HttpControllerServices& services) {
  registerRecordComponent<UnrealEngineControllerComponent, UnrealEngineControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_UNREAL_ENGINE, services);
}

}  // namespace tavo::components
