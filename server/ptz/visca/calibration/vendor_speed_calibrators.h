/*
 * Defines the speed calibrators of three camera vendors as sets of overrides on the shared VISCA
 * base. The overrides supply the steps to measure, the start position for a step, and the commands
 * that move, drive, query and stop the camera. Marshall and Z CAM keep the logic for both axes in
 * one class with a tilt flag, and thin final classes fix that flag. Sony needs no such split
 * because it measures pan alone.
 */
#pragma once

#include "ptz/visca/calibration/visca_speed_calibrator.h"

namespace tavo::ptz::visca {

// Sony VISCA cameras: pan only, driven left from raw pan -30000 at 1, 10, 20 ... 50. Send failures are logged,
// never raised; the base's limits end a step whose camera does not answer.
class SonyViscaPanSpeedCalibrator final : public ViscaSpeedCalibrator {
 public:
  using ViscaSpeedCalibrator::ViscaSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override { return {1, 10, 20, 30, 40, 50}; }
  // The step is ignored because the listed steps share one direction, so they can start from the
  // same end.
  std::int32_t getStartingPosition(std::int32_t) const override { return -30000; }
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

// Marshall cameras: steps 1 to 24 right (pan) or up (tilt) from 0; failures logged like Sony's.
class MarshallViscaSpeedCalibrator : public ViscaSpeedCalibrator {
 public:
  MarshallViscaSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client, bool tilt)
      : ViscaSpeedCalibrator(clock, std::move(host), std::move(client)), tilt_(tilt) {}
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  // A single start serves the whole range, as the drives go only right or up; a downward or left
  // step would need a start of its own.
  std::int32_t getStartingPosition(std::int32_t) const override { return 0; }
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;

 private:
  // Picks the axis in initialization, drive and query alike. These three must agree: a query of
  // the idle axis would report a position that does not change. The stop halts both axes and does
  // not need it.
  const bool tilt_;
};

class MarshallViscaPanSpeedCalibrator final : public MarshallViscaSpeedCalibrator {
 public:
  MarshallViscaPanSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client)
      : MarshallViscaSpeedCalibrator(clock, std::move(host), std::move(client), false) {}
};

class MarshallViscaTiltSpeedCalibrator final : public MarshallViscaSpeedCalibrator {
 public:
  MarshallViscaTiltSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client)
      : MarshallViscaSpeedCalibrator(clock, std::move(host), std::move(client), true) {}
};

// Z CAM cameras: pan -30..30 and tilt -24..24 (0 left out) in a chosen speed mode, set again before every drive;
// each run starts in FAST mode at the calibration's zoom.
class ZCamViscaSpeedCalibrator : public ViscaSpeedCalibrator {
 public:
  ZCamViscaSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                           std::int32_t zoom, SpeedMode speedMode, bool tilt)
      : ViscaSpeedCalibrator(clock, std::move(host), std::move(client)),
        zoomPosition_(zoom),
        speedMode_(speedMode),
        tilt_(tilt) {}
  std::int32_t getZoomPosition() const { return zoomPosition_; }
  SpeedMode getSpeedMode() const { return speedMode_; }

  int getMaxIdenticalMeasurements() const override { return 4; }
  // Tilt gives 48 steps and pan 60, since both signs are measured and 0, which would not move the
  // camera, is left out.
  std::vector<std::int32_t> getSpeedValues() const override { return stepsWithoutZero(tilt_ ? 24 : 30); }
  // Depends on the sign of the step, so that a drive in either direction has the range ahead of
  // it.
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;

 private:
  const std::int32_t zoomPosition_;
  // Reaches the camera in sendSpeedCommand only. It is fixed for the object's life, so another
  // mode takes another calibrator.
  const SpeedMode speedMode_;
  const bool tilt_;
};

class ZCamViscaPanSpeedCalibrator final : public ZCamViscaSpeedCalibrator {
 public:
  ZCamViscaPanSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                              std::int32_t zoom, SpeedMode speedMode)
      : ZCamViscaSpeedCalibrator(clock, std::move(host), std::move(client), zoom, speedMode, false) {}
};

class ZCamViscaTiltSpeedCalibrator final : public ZCamViscaSpeedCalibrator {
 public:
  ZCamViscaTiltSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                               std::int32_t zoom, SpeedMode speedMode)
      : ZCamViscaSpeedCalibrator(clock, std::move(host), std::move(client), zoom, speedMode, true) {}
};

}  // namespace tavo::ptz::visca
