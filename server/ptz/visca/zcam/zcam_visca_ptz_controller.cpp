/*
 * Adapts the generic VISCA drives to the Z CAM and runs its set-up after a handshake. Each drive
 * hook checks the requested speed against the one it last let through, remembers the result and
 * leaves building the command to the base class. The hooks therefore change state, and the order
 * of their calls matters.
 */
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"

#include <cmath>

#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::zcam {

namespace {

constexpr int kWaitForLock = 0;
constexpr int kSetupReplyMillis = 1000;

int sign(double value) {
  return value > 0 ? 1 : value < 0 ? -1 : 0;
}

// A speed against the previous one's direction becomes a stop.
double unlessReversed(double speed, double previous) {
  // After 0.3, a request for -0.3 gives 0.0. After 0.0 any speed passes, because a nonzero sign
  // never equals 0.
  return sign(speed) == -sign(previous) ? 0.0 : speed;
}

}  // namespace

std::shared_ptr<ZCamViscaPTZController> ZCamViscaPTZController::create(ViscaCameraOptions options,
                                                                       const ViscaCameraContext& context) {
  return std::make_shared<ZCamViscaPTZController>(std::move(options), context);
}

ZCamViscaPTZController::ZCamViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context)
    : ViscaPTZController(std::move(options), context,
                         std::make_shared<ZCamViscaPTZState>(context.stopwatch, context.executor)) {}

CommandPtr ZCamViscaPTZController::getPanTiltCommand(double panSpeed, double tiltSpeed) {
  double pan = unlessReversed(panSpeed, lastPanSpeed_);
  double tilt = unlessReversed(tiltSpeed, lastTiltSpeed_);
  // Keeps the filtered speed, before scaling, and not the request: after 0.3 and then -0.3 it
  // holds 0, so the next call passes in either direction.
  lastPanSpeed_ = pan;
  lastTiltSpeed_ = tilt;
  if (std::abs(pan) > 0.04) pan *= 1.3;
  if (std::abs(tilt) > 0.04) tilt *= 1.1;
  return ViscaPTZController::getPanTiltCommand(pan, tilt);
}

CommandPtr ZCamViscaPTZController::getZoomCommand(double zoomSpeed) {
  double zoom = unlessReversed(zoomSpeed, lastZoomSpeed_);
  lastZoomSpeed_ = zoom;
  return ViscaPTZController::getZoomCommand(zoom);
}

void ZCamViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommands(
      {std::make_shared<GetSystemInfoCommand>(), std::make_shared<SetPanTiltSpeedModeCommand>(SpeedMode::SLOW)},
      kWaitForLock, kSetupReplyMillis);
  // The identification is read from the state; without one the throw fails this connection
  // attempt.
  if (!getViscaState()->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
}

}  // namespace tavo::ptz::visca::zcam
