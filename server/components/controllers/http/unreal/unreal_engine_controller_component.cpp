#include "components/controllers/http/unreal/unreal_engine_controller_component.h"

#include "ptz/unreal/unreal_engine_ptz_controller.h"

namespace tavo::components {

std::shared_ptr<ptz::StatefulPTZController> UnrealEngineControllerComponent::createController() {
  return std::make_shared<ptz::unreal::UnrealEnginePTZController>(services_.stopwatch, services_.scheduler,
                                                                  current()->record().port());
}

void registerUnrealEngineControllerComponent(devices::ComponentFactory& factory,
                                             const HttpControllerServices& services) {
  registerRecordComponent<UnrealEngineControllerComponent, UnrealEngineControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_UNREAL_ENGINE, services);
}

}  // namespace tavo::components
