#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ptz/visca/telycam/telycam_visca_ptz_state.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::ptz::visca::telycam {

// A Telycam Explore XE or SE over VISCA. The camera ignores a position command while it still drives, so an
// absolute move stops it first and starts the generic move 500 ms later; drives are raised (pan by 1.3, tilt
// by 1.1) and zoom speeds follow a power curve; a camera that does not answer the identification fails.
class TelycamViscaPTZController final : public ViscaPTZController {
 public:
  static constexpr std::chrono::milliseconds kStopBeforeMove{500};
  // (2/15)^(2/3): the curve turns it into the generic minimum 2/15, zoom speed 1.
  static constexpr double kMinZoomSpeed = 0.26099117607792427;

  static std::shared_ptr<TelycamViscaPTZController> create(ViscaCameraOptions options,
                                                           const ViscaCameraContext& context, TelycamModel model);

  TelycamViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context, TelycamModel model);

  double getMinZoomSpeed() const override { return kMinZoomSpeed; }
  // Stops at once; the result completes with the generic move that starts 500 ms later.
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // Busy from the moment a move is taken, through its wait for the start, until the generic move ends.
  bool isBusyWithAction() override;
  // Also cancels a move still waiting for its start.
  void close() override;

  // Vendor hooks; public to be checked directly.
  CommandPtr getPanTiltCommand(double panSpeed, double tiltSpeed) override;
  CommandPtr getZoomCommand(double zoomSpeed) override;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return true; }
  void vendorSetup() override;

 private:
  std::mutex pendingMutex_;
  std::shared_ptr<runtime::TaskHandle> pendingMove_;
  runtime::Future<void> pendingResult_ = runtime::makeReadyFuture();
  bool closed_ = false;
};

}  // namespace tavo::ptz::visca::telycam
