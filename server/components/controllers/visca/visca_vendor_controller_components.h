#pragma once

#include "components/controllers/visca/vendor_visca_controller_component.h"
#include "components/controllers/visca/visca_vendor_controller_settings.h"
#include "components/device_core.h"

namespace tavo::components {

// A BirdDog camera as a device's controller: the model, base speeds and speed accuracy of the settings reach
// a running controller at once.
class BirdDogControllerComponent final : public VendorViscaControllerComponent<BirdDogControllerSettingsRecord> {
 public:
  using VendorViscaControllerComponent::VendorViscaControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_BIRD_DOG; }

 protected:
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;
  void applyAfterHome(ptz::visca::ViscaPTZController& controller) override;
};

// A Marshall camera; the model comes from the camera.
class MarshallViscaControllerComponent final
    : public VendorViscaControllerComponent<MarshallViscaControllerSettingsRecord> {
 public:
  using VendorViscaControllerComponent::VendorViscaControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_MARSHALL_VISCA; }

 protected:
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;
};

// A Telycam camera; its model takes effect at the next enable.
class TelycamViscaControllerComponent final
    : public VendorViscaControllerComponent<TelycamViscaControllerSettingsRecord> {
 public:
  using VendorViscaControllerComponent::VendorViscaControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_TELYCAM_VISCA; }

 protected:
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;
};

class ZCamViscaControllerComponent final : public VendorViscaControllerComponent<ZCamViscaControllerSettingsRecord> {
 public:
  using VendorViscaControllerComponent::VendorViscaControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_Z_CAM_VISCA; }

 protected:
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;
};

// Registers the BirdDog, Marshall, OBSBOT, Telycam and Z CAM kinds with their settings readers.
void registerViscaVendorControllerComponents(ComponentFactory& factory, const ViscaComponentServices& services);

}  // namespace tavo::components
