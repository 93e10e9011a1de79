/*
 * Creates the PTZ controller of each VISCA vendor from the component's current settings and enters
 * the vendor kinds in the component factory. The address and the settings record become camera
 * options, which go with the camera context to the vendor's own create function. BirdDog and
 * Telycam pass the chosen model as well, while Marshall and Z CAM pass none. BirdDog alone also
 * pushes settings into a controller that already exists, through applyAfterHome.
 */
#include "components/controllers/visca/visca_vendor_controller_components.h"

#include "components/controllers/visca/obsbot_visca_controller_component.h"
#include "ptz/visca/birddog/birddog_visca_ptz_controller.h"
#include "ptz/visca/marshall/marshall_visca_ptz_controller.h"
#include "ptz/visca/telycam/telycam_visca_ptz_controller.h"
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"

namespace tavo::components {

namespace birddog = ptz::visca::birddog;

std::shared_ptr<ptz::visca::ViscaPTZController> BirdDogControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  // One local holds the settings for the whole build, so options, model and speeds come from the
  // same record.
  auto settings = current();
  const auto& record = settings->record();
  auto controller =
      birddog::BirdDogViscaPTZController::create(cameraOptions(address, record), cameraContext(), record.model());
  // Set before the controller is handed out, so the handshake already sends the configured
  // accuracy.
  controller->setBaseSpeeds(record.basePanSpeed(), record.baseTiltSpeed(), record.baseZoomSpeed());
  controller->setPanTiltSpeedAccuracy(record.panTiltSpeedAccuracy());
  return controller;
}

void BirdDogControllerComponent::applyAfterHome(ptz::visca::ViscaPTZController& controller) {
  auto settings = current();
  const auto& record = settings->record();
  // The cast is unchecked and holds because buildViscaController above creates this very type;
  // change both together.
  auto& birdDog = static_cast<birddog::BirdDogViscaPTZController&>(controller);
  birdDog.setBaseSpeeds(record.basePanSpeed(), record.baseTiltSpeed(), record.baseZoomSpeed());
  // At build the model is an argument of create; a controller that is kept gets it through its
  // state instead.
  birdDog.getBirdDogState()->setModel(record.model());
  birdDog.setPanTiltSpeedAccuracy(record.panTiltSpeedAccuracy());
}

std::shared_ptr<ptz::visca::ViscaPTZController> MarshallViscaControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  auto settings = current();
  const auto& record = settings->record();
  return ptz::visca::marshall::MarshallViscaPTZController::create(cameraOptions(address, record), cameraContext());
}

std::shared_ptr<ptz::visca::ViscaPTZController> TelycamViscaControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  auto settings = current();
  const auto& record = settings->record();
  // The model is fixed here, and this class has no applyAfterHome to change it later.
  return ptz::visca::telycam::TelycamViscaPTZController::create(cameraOptions(address, record), cameraContext(),
                                                                record.model());
}

std::shared_ptr<ptz::visca::ViscaPTZController> ZCamViscaControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  auto settings = current();
  const auto& record = settings->record();
  return ptz::visca::zcam::ZCamViscaPTZController::create(cameraOptions(address, record), cameraContext());
}

void registerViscaVendorControllerComponents(devices::ComponentFactory& factory,
                                             const ViscaComponentServices& services) {
  // The id must equal the one returned by the component's getId and named in the record's alias.
  registerRecordComponent<BirdDogControllerComponent, BirdDogControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_BIRD_DOG, services);
  registerRecordComponent<MarshallViscaControllerComponent, MarshallViscaControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_MARSHALL_VISCA, services);
  registerRecordComponent<TelycamViscaControllerComponent, TelycamViscaControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_TELYCAM_VISCA, services);
  registerRecordComponent<ZCamViscaControllerComponent, ZCamViscaControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_Z_CAM_VISCA, services);
  registerObsbotViscaControllerComponent(factory, services);
}

}  // namespace tavo::components
