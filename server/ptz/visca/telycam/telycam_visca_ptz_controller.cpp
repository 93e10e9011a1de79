/*
 * Drives a Telycam camera by adapting the generic VISCA controller: absolute moves are delayed
 * behind a stop, and drive speeds are reshaped before the generic commands are built. A waiting
 * move consists of a scheduled task and a result future, which are replaced and cancelled together
 * under one mutex. That mutex also guards the closed flag, so no move can be scheduled once close
 * has set it.
 */
#include "ptz/visca/telycam/telycam_visca_ptz_controller.h"

#include <cmath>

#include "ptz/move_not_sent_error.h"
#include "ptz/move_speed.h"
#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::telycam {

namespace {

constexpr int kWaitForLock = 0;
constexpr int kSetupReplyMillis = 1000;

}  // namespace

std::shared_ptr<TelycamViscaPTZController> TelycamViscaPTZController::create(ViscaCameraOptions options,
                                                                             const ViscaCameraContext& context,
                                                                             TelycamModel model) {
  return std::make_shared<TelycamViscaPTZController>(std::move(options), context, model);
}

TelycamViscaPTZController::TelycamViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                                                     TelycamModel model)
    : ViscaPTZController(std::move(options), context,
                         std::make_shared<TelycamViscaPTZState>(context.stopwatch, context.executor, model)) {}

runtime::Future<void> TelycamViscaPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  requireSpeedValue(speed);  // before the stop, which a refused move must not send either
  if (!requireConnected()) return MoveNotSentError::notConnected();
  setMovement(0, 0, 0);
  runtime::Promise<void> result;
  std::weak_ptr<ViscaPTZController> weak = weak_from_this();
  std::lock_guard lock(pendingMutex_);
  // Checked again under the lock, since close may have run after the connection check above.
  if (closed_) return MoveNotSentError::notConnected();
  // A newer move replaces the one before it: the old task and the old result are both cancelled
  // before their members are overwritten.
  if (pendingMove_) pendingMove_->cancel(false);
  pendingResult_.cancel();
  pendingResult_ = result.future();
  pendingMove_ = executor().schedule(
      [weak, result, pan, tilt, fov, speed] {
        auto self = std::static_pointer_cast<TelycamViscaPTZController>(weak.lock());
        // The task holds the controller weakly; if it is gone when the wait ends, the result
        // completes without a move.
        if (!self) {
          result.setValue();
          return;
        }
        try {
          // The qualified name matters: a plain call would come back to this override, stop the
          // camera and schedule yet another wait without ever sending the move.
          self->ViscaPTZController::moveToPosition(pan, tilt, fov, speed).onComplete([result](const auto& done) {
            if (done.hasError()) {
              result.setError(done.error());
            } else {
              result.setValue();
            }
          });
        } catch (const std::exception&) {
          // Without this, an exception thrown at the start of the generic move would leave the
          // result pending and the controller busy.
          result.setError(std::current_exception());
        }
      },
      kStopBeforeMove);
  return result.future();
}

bool TelycamViscaPTZController::isBusyWithAction() {
  {
    // Busy from the moment the move is taken, not only once the deferred generic move has started.
    std::lock_guard lock(pendingMutex_);
    if (!pendingResult_.isDone()) return true;
  }
  // Once the result is done, the generic controller alone decides, for instance about actions that
  // did not start here.
  return ViscaPTZController::isBusyWithAction();
}

void TelycamViscaPTZController::close() {
  {
    std::lock_guard lock(pendingMutex_);
    closed_ = true;
    if (pendingMove_) pendingMove_->cancel(false);
    pendingMove_.reset();
    pendingResult_.cancel();
  }
  // Called after the lock is released, so the generic shutdown does not run under pendingMutex_.
  ViscaPTZController::close();
}

CommandPtr TelycamViscaPTZController::getPanTiltCommand(double panSpeed, double tiltSpeed) {
  // A drive of 0.5 on both axes is passed on as 0.65 for pan and 0.55 for tilt.
  return ViscaPTZController::getPanTiltCommand(panSpeed * 1.3, tiltSpeed * 1.1);
}

CommandPtr TelycamViscaPTZController::getZoomCommand(double zoomSpeed) {
  // The power is taken of the absolute value because a negative base with a fractional exponent
  // gives NaN; copysign then restores the direction. A speed of -0.25 becomes -0.125, while 0, 1
  // and -1 stay as they are.
  return ViscaPTZController::getZoomCommand(std::copysign(std::pow(std::abs(zoomSpeed), 1.5), zoomSpeed));
}

void TelycamViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommand(std::make_shared<GetSystemInfoCommand>(), kWaitForLock, kSetupReplyMillis);
  // The state is what counts here: the identification has to be stored in it by the time
  // sendCommand returns.
  if (!getViscaState()->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
}

}  // namespace tavo::ptz::visca::telycam
