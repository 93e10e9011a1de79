#pragma once

#include <atomic>
#include <memory>

#include "ptz/visca/sony/sony_visca_ptz_state.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::ptz::visca::sony {

// A Sony camera over VISCA: after every handshake it turns on the extended speed steps, asks for the
// identification (a camera that does not answer fails the connection) and the pan/tilt capability, and sets
// the ramp curve. Zoom drives use the fine-grained command where the model has it; gain is left alone.
class SonyViscaPTZController : public ViscaPTZController {
 public:
  static std::shared_ptr<SonyViscaPTZController> create(ViscaCameraOptions options, const ViscaCameraContext& context);

  SonyViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context);

  // Multiplies every zoom speed; 0 or less stores 0.01.
  void setZoomSpeedFactor(double factor);
  double getZoomSpeedFactor() const { return zoomSpeedFactor_.load(); }
  std::shared_ptr<SonyViscaPTZState> getSonyState() const { return sonyState_; }

  // Never reach the camera.
  Completion setGain(std::optional<double>) override { return Completion::empty(); }
  runtime::Stream<double> getGain() override;

 protected:
  CommandPtr getZoomCommand(double zoomSpeed) override;
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override;

 private:
  const std::shared_ptr<SonyViscaPTZState> sonyState_;
  std::atomic<double> zoomSpeedFactor_{1.0};
};

}  // namespace tavo::ptz::visca::sony
