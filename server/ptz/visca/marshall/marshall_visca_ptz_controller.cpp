/*
 * Builds the controller around a Marshall-specific state and adds the vendor's own step to
 * connection setup, which succeeds only if the state holds an identification afterwards.
 */
#include "ptz/visca/marshall/marshall_visca_ptz_controller.h"

#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::marshall {

namespace {

constexpr int kWaitForLock = 0;
constexpr int kSetupReplyMillis = 500;

}  // namespace

std::shared_ptr<MarshallViscaPTZController> MarshallViscaPTZController::create(ViscaCameraOptions options,
                                                                               const ViscaCameraContext& context) {
  return std::make_shared<MarshallViscaPTZController>(std::move(options), context);
}

// The state is created here and handed to the base, which is why getViscaState() can be cast to
// MarshallViscaPTZState.
MarshallViscaPTZController::MarshallViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context)
    : ViscaPTZController(std::move(options), context,
                         std::make_shared<MarshallViscaPTZState>(context.stopwatch, context.executor)) {}

void MarshallViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommands({std::make_shared<GetSystemInfoCommand>(), std::make_shared<SetPTZoomCompensationCommand>(),
                         std::make_shared<SetFocusModeCommand>(false)},
                        kWaitForLock, kSetupReplyMillis);
  // Success is judged by the state, which the identification reply fills, and not by a result of
  // sendCommands; the exception makes the connection attempt fail.
  if (!getViscaState()->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
}

}  // namespace tavo::ptz::visca::marshall
