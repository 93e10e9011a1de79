#pragma once

#include <memory>

#include "calibration/calibration_vendors.h"
#include "core/stopwatch.h"
#include "runtime/executor.h"

namespace tavo::ptz::visca {
class ViscaSocket;
}
namespace tavo::net {
class HostResolver;
}
namespace tavo::ndi {
class NdiRuntime;
}

namespace tavo::calibration {

// What the VISCA jobs drive their cameras through: the shared VISCA socket, the resolver of the cameras'
// addresses, `timer` for the camera states the jobs build, and the NDI runtime VISCA_NDI jobs send through.
struct ViscaCalibrationLinks {
  core::Stopwatch& clock;
  runtime::ScheduledExecutor& timer;
  ptz::visca::ViscaSocket& socket;
  std::shared_ptr<net::HostResolver> resolver;
  std::shared_ptr<ndi::NdiRuntime> ndi;
};

// "VISCA", "VISCA_NDI", "SONY", "MARSHALL", "Z_CAM" and "OBSBOT".
void registerViscaCalibration(CalibrationVendors& vendors, ViscaCalibrationLinks links);

}  // namespace tavo::calibration
