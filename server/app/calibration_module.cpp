#include "app/calibration_module.h"

#include "app/user_data_folder.h"
#include "calibration/canon_calibration.h"
#include "calibration/panasonic_calibration.h"
#include "calibration/visca_calibration.h"
#include "net/host_resolver.h"
#include "rest/system/launch_mode.h"

namespace tavo::app {
namespace {

calibration::Instant wallClock() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Each camera family adds its calibration kinds here.
calibration::CalibrationVendors calibrationVendors(CoreModule& core, PtzModule& ptz, VideoInputModule& videoInputs) {
  calibration::CalibrationVendors vendors;
  calibration::registerCanonCalibration(vendors, core.stopwatch);
  calibration::registerPanasonicCalibration(vendors, core.stopwatch);
  calibration::registerViscaCalibration(vendors, {.clock = core.stopwatch,
                                                  .timer = core.scheduler,
                                                  .socket = ptz.viscaSocket,
                                                  .resolver = std::make_shared<net::SystemHostResolver>(),
                                                  .ndi = videoInputs.ndi});
  return vendors;
}

}  // namespace

CalibrationModule::CalibrationModule(const core::Configuration& configuration, CoreModule& core, PtzModule& ptz,
                                     VideoInputModule& videoInputs)
    : service(core.stopwatch, wallClock, calibrationVendors(core, ptz, videoInputs),
              {.folder = userDataFolder(configuration),
               .testMode = rest::launchModeFromConfiguration(configuration) == rest::LaunchMode::TEST}) {}

}  // namespace tavo::app
