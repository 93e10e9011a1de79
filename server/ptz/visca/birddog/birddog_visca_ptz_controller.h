#pragma once

#include <atomic>
#include <memory>

#include "ptz/visca/birddog/birddog_visca_ptz_state.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::ptz::visca::birddog {

// A BirdDog camera over VISCA. After every handshake it asks for the identification (not required), turns on
// speed matching and sends the speed accuracy. An XL Ultra drives through its zoom-dependent tables; the small
// models map speeds to steps directly, scaled by the configured base speeds.
class BirdDogViscaPTZController final : public ViscaPTZController {
 public:
  static std::shared_ptr<BirdDogViscaPTZController> create(ViscaCameraOptions options,
                                                           const ViscaCameraContext& context, BirdDogModel model);

  BirdDogViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context, BirdDogModel model);

  void setBaseSpeeds(double pan, double tilt, double zoom);
  // Stored; sent at once only while connected (the next handshake sends it otherwise).
  void setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy accuracy);
  BirdDogPanTiltSpeedAccuracy getPanTiltSpeedAccuracy() const { return accuracy_.load(); }
  std::shared_ptr<BirdDogViscaPTZState> getBirdDogState() const { return birdDogState_; }

  // Vendor hooks; public to be checked directly.
  CommandPtr getPanTiltCommand(double panSpeed, double tiltSpeed) override;
  CommandPtr getZoomCommand(double zoomSpeed) override;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override;

 private:
  const std::shared_ptr<BirdDogViscaPTZState> birdDogState_;
  std::atomic<BirdDogPanTiltSpeedAccuracy> accuracy_{BirdDogPanTiltSpeedAccuracy::ACCURATE};
  std::atomic<double> basePanSpeed_{1.0};
  std::atomic<double> baseTiltSpeed_{1.0};
  std::atomic<double> baseZoomSpeed_{1.0};
};

}  // namespace tavo::ptz::visca::birddog
