/*
 * Adapts the generic VISCA controller to Sony cameras by supplying the state, the set-up commands
 * and the zoom drive. The identification requested in vendorSetup settles the model in the state,
 * and getZoomCommand reads that model for each drive to pick the fine or the coarse command.
 */
#include "ptz/visca/sony/sony_visca_ptz_controller.h"

#include <algorithm>
#include <cmath>

#include "core/int_conversion.h"
#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::sony {

namespace {

constexpr int kSetupReplyMillis = 500;
constexpr int kCapabilityReplyMillis = 100;
constexpr int kWaitForLock = 0;

}  // namespace

std::shared_ptr<SonyViscaPTZController> SonyViscaPTZController::create(ViscaCameraOptions options,
                                                                       const ViscaCameraContext& context) {
  return std::make_shared<SonyViscaPTZController>(std::move(options), context);
}

// The base class owns the state first; the typed pointer is the same object, and the unchecked
// cast relies on the type created here.
SonyViscaPTZController::SonyViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context)
    : ViscaPTZController(std::move(options), context,
                         std::make_shared<SonyViscaPTZState>(context.stopwatch, context.executor)),
      sonyState_(std::static_pointer_cast<SonyViscaPTZState>(getViscaState())) {}

void SonyViscaPTZController::setZoomSpeedFactor(double factor) {
  // NaN fails the comparison as well and stores 0.01.
  zoomSpeedFactor_.store(factor > 0 ? factor : 0.01);
}

runtime::Stream<double> SonyViscaPTZController::getGain() {
  return runtime::Stream<double>([](const runtime::SinkPtr<double>& sink) {
    sink->next(0.0);
    sink->complete();
  });
}

CommandPtr SonyViscaPTZController::getZoomCommand(double zoomSpeed) {
  // Clamped after scaling: 0.8 with a factor of 2 gives 1.6, held to 1.0, so the speed stays
  // within the command's range.
  double s = std::clamp(zoomSpeed * zoomSpeedFactor_.load(), -1.0, 1.0);
  auto direction = s > 0 ? ZoomDirection::TELE : s < 0 ? ZoomDirection::WIDE : ZoomDirection::STOP;
  if (ptz::sony::infoOf(sonyState_->getModel()).supportsHighResZoomSpeed) {
    return std::make_shared<SetHighResZoomSpeedCommand>(direction, core::truncateToInt(std::abs(s) * 32766));
  }
  // Truncation makes full speed step 7 and 0.5 (3.75) step 3. A slow 0.1 gives step 0 but keeps
  // its direction, so it is not a stop.
  return std::make_shared<SetZoomSpeedCommand>(direction, core::truncateToInt(std::abs(s) * 7.5));
}

void SonyViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommands({std::make_shared<SetPanTiltSpeedStepsCommand>(true), std::make_shared<GetSystemInfoCommand>(),
                         std::make_shared<SetRampCurveCommand>(8)},
                        kWaitForLock, kSetupReplyMillis);
  // Without an identification the set-up ends here and the capability inquiry is not sent.
  if (!sonyState_->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
  client().sendCommands({std::make_shared<GetPanTiltCapabilityCommand>()}, kWaitForLock, kCapabilityReplyMillis);
}

}  // namespace tavo::ptz::visca::sony
