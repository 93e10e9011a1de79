/*
 * Turns normalized pan, tilt and zoom speeds into VISCA commands for one BirdDog camera and
 * prepares the camera in each handshake. The constructor builds the state that the base class and
 * this class share, and the model held there picks the pan-tilt path: an XL Ultra goes on to the
 * base class with scaled speeds, a small model gets its steps computed here. Base speeds and
 * accuracy sit in atomics, which the command builders and the set-up read at the moment they run.
 */
#include "ptz/visca/birddog/birddog_visca_ptz_controller.h"

#include <algorithm>
#include <cmath>

#include "core/int_conversion.h"
#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::birddog {

namespace {

constexpr int kWaitForLock = 0;
constexpr int kSetupReplyMillis = 500;

}  // namespace

std::shared_ptr<BirdDogViscaPTZController> BirdDogViscaPTZController::create(ViscaCameraOptions options,
                                                                             const ViscaCameraContext& context,
                                                                             BirdDogModel model) {
  return std::make_shared<BirdDogViscaPTZController>(std::move(options), context, model);
}

// The state is created inside the base-class argument, so the typed pointer is taken back from
// getViscaState(); the static cast holds because that object was made as a BirdDogViscaPTZState.
BirdDogViscaPTZController::BirdDogViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                                                     BirdDogModel model)
    : ViscaPTZController(std::move(options), context,
                         std::make_shared<BirdDogViscaPTZState>(context.stopwatch, context.executor, model)),
      birdDogState_(std::static_pointer_cast<BirdDogViscaPTZState>(getViscaState())) {}

void BirdDogViscaPTZController::setBaseSpeeds(double pan, double tilt, double zoom) {
  basePanSpeed_.store(pan);
  baseTiltSpeed_.store(tilt);
  baseZoomSpeed_.store(zoom);
}

void BirdDogViscaPTZController::setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy accuracy) {
  // exchange() stores and compares in one step, so a repeated value sends nothing, and a value set
  // while disconnected is already in place for vendorSetup().
  if (accuracy_.exchange(accuracy) == accuracy) return;
  if (birdDogState_->getConnectionState() != ConnectionState::CONNECTED) return;
  ptzLogger().info("Updating speed accuracy to %s", toString(accuracy));
  sendCommandsLater({std::make_shared<SetPanTiltSpeedAccuracyCommand>(accuracy)});
}

CommandPtr BirdDogViscaPTZController::getPanTiltCommand(double panSpeed, double tiltSpeed) {
  if (isXlUltra(birdDogState_->getModel())) {
    // Speeds of 0.5 and 0.5 reach the generic mapping as 0.675 and 0.6; the configured base speeds
    // play no part here.
    return ViscaPTZController::getPanTiltCommand(panSpeed * 1.35, tiltSpeed * 1.2);
  }
  auto pan = panSpeed > 0 ? PanDirection::RIGHT : panSpeed < 0 ? PanDirection::LEFT : PanDirection::STOP;
  auto tilt = tiltSpeed > 0 ? TiltDirection::UP : tiltSpeed < 0 ? TiltDirection::DOWN : TiltDirection::STOP;
  // With base speed 1, 0.5 gives step 21, 1.0 gives 42 held at 24, and 0.01 gives 0.42, truncated
  // to 0 and raised to 1, so the slowest push still moves the camera.
  int panStep = std::clamp(core::truncateToInt(42 * basePanSpeed_.load() * std::abs(panSpeed)), 1, 24);
  int tiltStep = std::clamp(core::truncateToInt(26 * baseTiltSpeed_.load() * std::abs(tiltSpeed)), 1, 20);
  if (pan == PanDirection::STOP) panStep = 1;
  if (tilt == TiltDirection::STOP) tiltStep = 1;
  return std::make_shared<SetPanTiltSpeedCommand>(pan, panStep, tilt, tiltStep, false);
}

// At base speed 1, 0.5 becomes 0.75 and -0.5 becomes -1.065, so the base class can be handed a
// value beyond 1. Zero takes the second factor and stays zero.
CommandPtr BirdDogViscaPTZController::getZoomCommand(double zoomSpeed) {
  // Zooming out needs a harder push for the same pace.
  return ViscaPTZController::getZoomCommand(zoomSpeed * (zoomSpeed > 0 ? 1.5 : 2.13) * baseZoomSpeed_.load());
}

void BirdDogViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommands({std::make_shared<GetSystemInfoCommand>(), std::make_shared<SetSpeedMatchEnabledCommand>(true),
                         std::make_shared<SetPanTiltSpeedAccuracyCommand>(accuracy_.load())},
                        kWaitForLock, kSetupReplyMillis);
  // Without the system answer nobody is at the address: the camera is not connected.
  if (!getViscaState()->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
}

}  // namespace tavo::ptz::visca::birddog
