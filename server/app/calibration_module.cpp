#include "app/calibration_module.h"

#include "app/user_data_folder.h"
#include "net/host_resolver.h"
#include "rest/system/launch_mode.h"

namespace tavo::app {
namespace {

calibration::Instant wallClock() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

CalibrationModule::CalibrationModule(const core::Configuration& configuration, CoreModule& core, PtzModule& ptz,
                                     VideoInputModule& videoInputs)
    : service(core.stopwatch, wallClock, ptz.viscaSocket, std::make_shared<net::SystemHostResolver>(), core.scheduler,
              videoInputs.ndi,
              {.folder = userDataFolder(configuration),
               .testMode = rest::launchModeFromConfiguration(configuration) == rest::LaunchMode::TEST}) {}

}  // namespace tavo::app
