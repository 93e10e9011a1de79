#pragma once

#include <memory>

#include "ptz/visca/visca_ptz_controller.h"
#include "ptz/visca/zcam/zcam_visca_ptz_state.h"

namespace tavo::ptz::visca::zcam {

// A Z CAM over VISCA. The camera misreads a drive that reverses at once, so a reversal goes out as one stop
// first; larger pan and tilt speeds are raised, and unchanged drives may repeat far more often than elsewhere.
// Drives are built one at a time (setMovement is not called concurrently on one controller).
class ZCamViscaPTZController final : public ViscaPTZController {
 public:
  static std::shared_ptr<ZCamViscaPTZController> create(ViscaCameraOptions options, const ViscaCameraContext& context);

  ZCamViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context);

  // Vendor hooks; the drive rules are public to be checked directly.
  CommandPtr getPanTiltCommand(double panSpeed, double tiltSpeed) override;
  int getPanTiltResendLimit() const override { return 20; }
  CommandPtr getZoomCommand(double zoomSpeed) override;
  int getZoomResendLimit() const override { return 40; }

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  // Asks for the identification and selects the slow speed mode; a camera that does not answer fails.
  void vendorSetup() override;

 private:
  double lastPanSpeed_ = 0.0;
  double lastTiltSpeed_ = 0.0;
  double lastZoomSpeed_ = 0.0;
};

}  // namespace tavo::ptz::visca::zcam
