#include "components/controllers/visca/sony_visca_controller_component.h"

#include "components/device_core.h"
#include "ptz/visca/sony/sony_visca_ptz_controller.h"

namespace tavo::components {

using devices::ComponentSettings;

namespace {

const SonyViscaControllerSettings& recordOf(const ComponentSettings& settings) {
  return dynamic_cast<const SonyViscaControllerSettingsRecord&>(settings).record();
}

}  // namespace

SonyViscaControllerComponent::SonyViscaControllerComponent(ViscaComponentServices services)
    : ViscaControllerComponent(std::move(services)) {}

std::shared_ptr<const SonyViscaControllerSettingsRecord> SonyViscaControllerComponent::defaults() {
  static const auto instance = SonyViscaControllerSettingsRecord::of(SonyViscaControllerSettings());
  return instance;
}

SettingsPtr SonyViscaControllerComponent::getDefaultSettings() const {
  return defaults();
}

bool SonyViscaControllerComponent::acceptsSettings(const ComponentSettings& settings) const {
  return dynamic_cast<const SonyViscaControllerSettingsRecord*>(&settings) != nullptr;
}

std::optional<geometry::PTZPosition> SonyViscaControllerComponent::homeOf(const ComponentSettings& settings) const {
  return recordOf(settings).home();
}

SettingsPtr SonyViscaControllerComponent::withHome(const ComponentSettings& settings,
                                                   const geometry::PTZPosition& home) const {
  return SonyViscaControllerSettingsRecord::of(recordOf(settings).withHome(home));
}

const NetworkControllerComponentSettings& SonyViscaControllerComponent::networkOf(
    const ComponentSettings& settings) const {
  return recordOf(settings);
}

double SonyViscaControllerComponent::returnToHomeSpeedOf(const ComponentSettings& settings) const {
  return recordOf(settings).returnToHomeSpeed();
}

std::shared_ptr<const SonyViscaControllerSettingsRecord> SonyViscaControllerComponent::current() const {
  return std::dynamic_pointer_cast<const SonyViscaControllerSettingsRecord>(getSettings());
}

std::shared_ptr<ptz::visca::ViscaPTZController> SonyViscaControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  auto settings = current();
  const auto& record = settings->record();
  auto controller = ptz::visca::sony::SonyViscaPTZController::create(cameraOptions(address, record), cameraContext());
  controller->getSonyState()->setFr7FocalLengths(record.minFocalLength(), record.maxFocalLength());
  controller->setZoomSpeedFactor(record.zoomSpeedFactor());
  return controller;
}

void SonyViscaControllerComponent::applyBeforeHome(ptz::visca::ViscaPTZController& controller) {
  const auto& record = current()->record();
  static_cast<ptz::visca::sony::SonyViscaPTZController&>(controller)
      .getSonyState()
      ->setFr7FocalLengths(record.minFocalLength(), record.maxFocalLength());
}

void SonyViscaControllerComponent::applyAfterHome(ptz::visca::ViscaPTZController& controller) {
  static_cast<ptz::visca::sony::SonyViscaPTZController&>(controller)
      .setZoomSpeedFactor(current()->record().zoomSpeedFactor());
}

void registerSonyViscaControllerComponent(ComponentFactory& factory, const ViscaComponentServices& services) {
  factory.registerComponent(ComponentId::CONTROLLER_SONY_VISCA,
                            [services] { return std::make_shared<SonyViscaControllerComponent>(services); });
  factory.registerSettingsReader(ComponentId::CONTROLLER_SONY_VISCA, [](const nlohmann::ordered_json& json) {
    return SonyViscaControllerSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components
