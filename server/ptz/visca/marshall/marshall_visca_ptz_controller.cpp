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

std::shared_ptr<MarshallViscaPTZController> MarshallViscaPTZController::create(
    ViscaAddress address, std::optional<geometry::PTZPosition> home, runtime::ScheduledExecutor& executor,
    ViscaSocket& socket, int stateUpdateIntervalMillis, core::Stopwatch& stopwatch, double returnToHomeSpeed) {
  return std::make_shared<MarshallViscaPTZController>(std::move(address), home, executor, socket,
                                                      stateUpdateIntervalMillis, stopwatch, returnToHomeSpeed);
}

MarshallViscaPTZController::MarshallViscaPTZController(ViscaAddress address, std::optional<geometry::PTZPosition> home,
                                                       runtime::ScheduledExecutor& executor, ViscaSocket& socket,
                                                       int stateUpdateIntervalMillis, core::Stopwatch& stopwatch,
                                                       double returnToHomeSpeed)
    : ViscaPTZController(std::move(address), home, executor, socket,
                         std::make_shared<MarshallViscaPTZState>(stopwatch, executor), stateUpdateIntervalMillis,
                         stopwatch, returnToHomeSpeed) {}

void MarshallViscaPTZController::vendorSetup() {
  ptzLogger().info("Sending init commands");
  client().sendCommands({std::make_shared<GetSystemInfoCommand>(), std::make_shared<SetPTZoomCompensationCommand>(),
                         std::make_shared<SetFocusModeCommand>(false)},
                        kWaitForLock, kSetupReplyMillis);
  if (!getViscaState()->getViscaInfo()) throw PTZInitializationFailedException("Camera is not responding");
}

}  // namespace tavo::ptz::visca::marshall
