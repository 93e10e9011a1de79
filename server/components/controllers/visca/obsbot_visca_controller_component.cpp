#include "components/controllers/visca/obsbot_visca_controller_component.h"

#include "devices/base_video_input_component.h"
#include "ptz/visca/obsbot/obsbot_visca_ptz_controller.h"

namespace tavo::components {

ObsbotViscaControllerComponent::~ObsbotViscaControllerComponent() {
  stopWatching();
}

std::shared_ptr<ptz::visca::ViscaPTZController> ObsbotViscaControllerComponent::buildViscaController(
    const ptz::visca::ViscaAddress& address) {
  auto settings = current();
  const auto& record = settings->record();
  return ptz::visca::obsbot::ObsbotViscaPTZController::create(cameraOptions(address, record), cameraContext(),
                                                              record.isUpsideDown(), portrait_.load());
}

void ObsbotViscaControllerComponent::onComponentUpdated(devices::Component& component) {
  auto* input = dynamic_cast<devices::BaseVideoInputComponent*>(&component);
  if (input == nullptr) return;
  std::weak_ptr<ObsbotViscaControllerComponent> weak = std::static_pointer_cast<ObsbotViscaControllerComponent>(self());
  auto& clock = services_.stopwatch;
  auto subscription = input->getVideoStream().subscribe([weak, &clock](const input::VideoFramePtr& frame) {
    auto component = weak.lock();
    if (!component || !frame) return;
    const auto& picture = frame->frame();
    component->checkFrame(picture.rows, picture.cols, clock.nanoTime());
  });
  std::lock_guard lock(watchMutex_);
  frameSubscription_.cancel();
  frameSubscription_ = std::move(subscription);
  watchedInput_ = &component;
}

void ObsbotViscaControllerComponent::checkFrame(int rows, int cols, std::int64_t nanos) {
  if (nanos - lastAspectCheckNanos_.load() <= kAspectCheckNanos) return;
  lastAspectCheckNanos_.store(nanos);
  bool portrait = rows > cols;
  portrait_.store(portrait);
  if (auto controller = std::dynamic_pointer_cast<ptz::visca::obsbot::ObsbotViscaPTZController>(getController())) {
    controller->getObsbotState()->setPortrait(portrait);
  }
}

void ObsbotViscaControllerComponent::onComponentRemoved(devices::Component& component) {
  std::lock_guard lock(watchMutex_);
  if (watchedInput_ != &component) return;
  watchedInput_ = nullptr;
  frameSubscription_.cancel();
}

void ObsbotViscaControllerComponent::onUninstall() {
  VendorViscaControllerComponent::onUninstall();
  stopWatching();
}

void ObsbotViscaControllerComponent::stopWatching() {
  std::lock_guard lock(watchMutex_);
  frameSubscription_.cancel();
}

void registerObsbotViscaControllerComponent(devices::ComponentFactory& factory,
                                            const ViscaComponentServices& services) {
  registerRecordComponent<ObsbotViscaControllerComponent, ObsbotViscaControllerSettingsRecord>(
      factory, devices::ComponentId::CONTROLLER_OBSBOT_VISCA, services);
}

}  // namespace tavo::components
