#pragma once

#include <chrono>
#include <memory>

#include "components/controllers/http/http_controller_component.h"
#include "components/controllers/http/unreal/unreal_engine_controller_settings.h"
#include "components/controllers/record_controller_component.h"
#include "devices/component_factory.h"

namespace tavo::components {

// The virtual camera of an Unreal Engine scene on the configured port. Its set-up reads the scene's camera once,
// so the feedback says at once whether the engine answers; the home position stays in the settings (the scene
// has its own).
class UnrealEngineControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, UnrealEngineControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  devices::ComponentId getId() const override { return devices::ComponentId::CONTROLLER_UNREAL_ENGINE; }

  static constexpr std::chrono::seconds kSetUpRead{3};

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

void registerUnrealEngineControllerComponent(devices::ComponentFactory& factory,
                                             const HttpControllerServices& services);

}  // namespace tavo::components
