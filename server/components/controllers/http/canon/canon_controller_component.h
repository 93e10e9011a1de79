#pragma once

#include <memory>

#include "components/controllers/http/canon/canon_controller_settings.h"
#include "components/controllers/http/http_controller_component.h"
#include "components/controllers/record_controller_component.h"
#include "devices/component_factory.h"

namespace tavo::components {

// Its set-up connects the state to the camera's information stream.
class CanonControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, CanonControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  devices::ComponentId getId() const override { return devices::ComponentId::CONTROLLER_CANON; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

void registerCanonControllerComponent(devices::ComponentFactory& factory, const HttpControllerServices& services);

}  // namespace tavo::components
