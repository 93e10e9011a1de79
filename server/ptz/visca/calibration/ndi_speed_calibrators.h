#pragma once

#include "ptz/visca/calibration/ndi_ptz_speed_sender.h"
#include "ptz/visca/calibration/visca_speed_calibrator.h"

namespace tavo::ptz::visca {

// Pan and tilt of a VISCA camera that takes its speeds as NDI metadata: started and read over VISCA like the
// generic calibrators, driven through one NdiPtzSpeedSender, which closes with the calibrator.
class ViscaSpeedNdiCalibrator : public ViscaSpeedCalibrator {
 public:
  ViscaSpeedNdiCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                          std::int32_t zoom, std::shared_ptr<ndi::NdiRuntime> runtime,
                          const std::optional<std::string>& sourceNameSubstring)
      : ViscaSpeedCalibrator(clock, std::move(host), std::move(client)),
        zoomPosition_(zoom),
        sender_(std::move(runtime), sourceNameSubstring) {}
  std::int32_t getZoomPosition() const { return zoomPosition_; }
  const NdiPtzSpeedSender& getSender() const { return sender_; }

  int getMaxIdenticalMeasurements() const override { return 6; }
  void sendStopCommand() override { sender_.send(0, 0); }

 protected:
  void close() override { sender_.close(); }

  const std::int32_t zoomPosition_;
  NdiPtzSpeedSender sender_;
};

class ViscaPanSpeedNdiCalibrator final : public ViscaSpeedNdiCalibrator {
 public:
  using ViscaSpeedNdiCalibrator::ViscaSpeedNdiCalibrator;
  std::vector<std::int32_t> getSpeedValues() const override { return stepsWithoutZero(48); }
  // The reverse of the generic pan calibrator: over NDI a positive speed lowers the VISCA pan.
  std::int32_t getStartingPosition(std::int32_t speed) const override { return speed >= 1 ? 2000 : -2000; }
  std::int32_t queryPosition() override { return queryPanTilt().pan; }
  void sendInitialization(std::int32_t start) override { initializePanTilt(start, 0, zoomPosition_); }
  void sendSpeedCommand(std::int32_t speed) override { sender_.send(speed / 48.0, 0); }
};

class ViscaTiltSpeedNdiCalibrator final : public ViscaSpeedNdiCalibrator {
 public:
  using ViscaSpeedNdiCalibrator::ViscaSpeedNdiCalibrator;
  std::vector<std::int32_t> getSpeedValues() const override { return stepsWithoutZero(24); }
  std::int32_t getStartingPosition(std::int32_t speed) const override { return speed >= 0 ? -400 : 1000; }
  std::int32_t queryPosition() override { return queryPanTilt().tilt; }
  void sendInitialization(std::int32_t start) override { initializePanTilt(0, start, zoomPosition_); }
  void sendSpeedCommand(std::int32_t speed) override { sender_.send(0, speed / 24.0); }
};

}  // namespace tavo::ptz::visca
