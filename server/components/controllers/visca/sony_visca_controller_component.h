#pragma once

#include <memory>

#include "components/controllers/visca/sony_visca_controller_settings.h"
#include "components/controllers/visca/visca_controller_component.h"
#include "components/device_core.h"
#include "devices/component_factory.h"

namespace tavo::components {

using devices::ComponentSettings;

// A Sony camera over VISCA as a device's controller. The model comes from the camera's identification; the
// settings give an ILME-FR7 its lens and every camera a zoom speed factor, both applied to a running
// controller at once.
class SonyViscaControllerComponent final : public ViscaControllerComponent {
 public:
  explicit SonyViscaControllerComponent(ViscaComponentServices services);

  // Component
  ComponentId getId() const override { return ComponentId::CONTROLLER_SONY_VISCA; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;

  static std::shared_ptr<const SonyViscaControllerSettingsRecord> defaults();

 protected:
  bool acceptsSettings(const ComponentSettings& settings) const override;
  std::optional<geometry::PTZPosition> homeOf(const ComponentSettings& settings) const override;
  SettingsPtr withHome(const ComponentSettings& settings, const geometry::PTZPosition& home) const override;
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;
  void applyBeforeHome(ptz::visca::ViscaPTZController& controller) override;
  void applyAfterHome(ptz::visca::ViscaPTZController& controller) override;
  double returnToHomeSpeedOf(const ComponentSettings& settings) const override;
  const NetworkControllerComponentSettings& networkOf(const ComponentSettings& settings) const override;

 private:
  std::shared_ptr<const SonyViscaControllerSettingsRecord> current() const;
};

void registerSonyViscaControllerComponent(ComponentFactory& factory, const ViscaComponentServices& services);

}  // namespace tavo::components
