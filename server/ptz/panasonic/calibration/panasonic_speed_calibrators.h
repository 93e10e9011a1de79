#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptz/panasonic/commands/panasonic_commands.h"
#include "ptz/panasonic/panasonic_ptz_client.h"
#include "ptz/speed_calibrator.h"

namespace tavo::ptz::panasonic {

// The speed calibrators of a Panasonic camera (or of the simulated one of the dummy calibration): drive
// speeds 1 to 99 (50 stands) on pan, tilt and zoom, and preset speeds 0 to 29 of one preset-speed table on
// long absolute pan moves. Every command is sent once and waited for at most 1 s; positions are queried.
class PanasonicSpeedCalibrator : public SpeedCalibratorOf<PanasonicPTZClient> {
 public:
  using SpeedCalibratorOf::SpeedCalibratorOf;

 protected:
  // Sends `command` and waits for its reply; a failed or late request throws.
  std::string send(const std::shared_ptr<PanasonicPTZCommand>& command);
  // The pan, tilt or zoom query sent and parsed; an unreadable reply throws CalibrationException.
  std::shared_ptr<commands::PositionQuery> query(const std::shared_ptr<commands::PositionQuery>& command);
  void prepareDrive();  // no zoom compensation, the pan-tilt speed mode
};

class PanasonicPanSpeedCalibrator final : public PanasonicSpeedCalibrator {
 public:
  using PanasonicSpeedCalibrator::PanasonicSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

class PanasonicTiltSpeedCalibrator final : public PanasonicSpeedCalibrator {
 public:
  using PanasonicSpeedCalibrator::PanasonicSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

class PanasonicZoomSpeedCalibrator final : public PanasonicSpeedCalibrator {
 public:
  using PanasonicSpeedCalibrator::PanasonicSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 10; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

// Times whole preset moves from 100 raw units inside one pan end to 100 inside the other.
class PanasonicPresetSpeedCalibrator final : public PanasonicSpeedCalibrator {
 public:
  PanasonicPresetSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<PanasonicPTZClient> client,
                                 commands::PresetSpeedTable table)
      : PanasonicSpeedCalibrator(clock, std::move(host), std::move(client)), table_(table) {}

  commands::PresetSpeedTable getPresetSpeedTable() const { return table_; }

  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t) const override { return 0x2D6D; }
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;

 private:
  const commands::PresetSpeedTable table_;
};

}  // namespace tavo::ptz::panasonic
