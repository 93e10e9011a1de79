/*
 * Declares the component that runs a Panasonic camera: RecordControllerComponent pairs the shared
 * HTTP component with the Panasonic settings record, and this class adds its id, the making of the
 * controller and its set-up.
 */
#pragma once

#include <memory>

#include "components/controllers/http/http_controller_component.h"
#include "components/controllers/http/panasonic/panasonic_controller_settings.h"
#include "components/controllers/record_controller_component.h"
#include "devices/component_factory.h"

namespace tavo::components {

class PanasonicControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, PanasonicControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  devices::ComponentId getId() const override { return devices::ComponentId::CONTROLLER_PANASONIC; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

// Adds the component to the factory under the same id that getId returns.
void registerPanasonicControllerComponent(devices::ComponentFactory& factory, const HttpControllerServices& services);

}  // namespace tavo::components
