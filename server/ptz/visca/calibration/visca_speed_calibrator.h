#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptz/speed_calibrator.h"
#include "ptz/visca/client/commands/visca_command.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/visca_client.h"

namespace tavo::ptz::visca {

// What every VISCA-family calibrator shares: commands sent through the camera's connected client and
// positions read from the state its inquiry answers went to.
class ViscaSpeedCalibrator : public SpeedCalibratorOf<ViscaClient> {
 public:
  using SpeedCalibratorOf::SpeedCalibratorOf;
  static constexpr int kNoLimit = -1;
  // The usual waits: for the client's command lock, for a command's completion, for an inquiry's answer.
  static constexpr int kLockWait = 1000;
  static constexpr int kReplyWait = 500;
  static constexpr int kInquiryReplyWait = 100;

 protected:
  using Commands = std::vector<std::shared_ptr<ViscaCommand>>;

  // sendCommands; a send error becomes CalibrationException(`message`) and the lock's refusal is no error.
  bool send(const Commands& commands, int lockWaitMillis, int replyWaitMillis, const std::string& message);
  // The same, with every error logged at ERROR as `message` and swallowed, as the vendors' calibrators do.
  bool sendLogged(const Commands& commands, int lockWaitMillis, int replyWaitMillis, const char* message);
  PanTiltPosition panTilt() const { return client()->getState()->getPanTiltPosition(); }
  // The generic start of a pan or tilt run: the absolute move at speeds 24/20, then the zoom position.
  void initializePanTilt(std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
  // The position inquiry, 1000 ms for the lock and 500 ms for the answer; the state's position after it.
  PanTiltPosition queryPanTilt();
  std::int32_t zoom() const { return client()->getState()->getZoomPosition().zoom; }
};

// -24..-1, 1..24 and the like: every step of the range but 0.
std::vector<std::int32_t> stepsWithoutZero(std::int32_t magnitude);

// Measures pan or tilt of a generic VISCA camera at a given raw zoom, the other axis held at 0.
class ViscaPanTiltSpeedCalibrator : public ViscaSpeedCalibrator {
 public:
  ViscaPanTiltSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                              std::int32_t zoom, bool tilt)
      : ViscaSpeedCalibrator(clock, std::move(host), std::move(client)), zoomPosition_(zoom), tilt_(tilt) {}
  std::int32_t getZoomPosition() const { return zoomPosition_; }

  int getMaxIdenticalMeasurements() const override { return 6; }
  std::vector<std::int32_t> getSpeedValues() const override { return stepsWithoutZero(24); }
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;

 private:
  const std::int32_t zoomPosition_;
  const bool tilt_;
};

class ViscaPanSpeedCalibrator final : public ViscaPanTiltSpeedCalibrator {
 public:
  ViscaPanSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                          std::int32_t zoom)
      : ViscaPanTiltSpeedCalibrator(clock, std::move(host), std::move(client), zoom, false) {}
};

class ViscaTiltSpeedCalibrator final : public ViscaPanTiltSpeedCalibrator {
 public:
  ViscaTiltSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                           std::int32_t zoom)
      : ViscaPanTiltSpeedCalibrator(clock, std::move(host), std::move(client), zoom, true) {}
};

// The wide drive at step 0 cannot be told apart from tele by its sign; it is measured as the smallest integer.
class ViscaZoomSpeedCalibrator final : public ViscaSpeedCalibrator {
 public:
  static constexpr std::int32_t kWideAtZero = INT32_MIN;
  using ViscaSpeedCalibrator::ViscaSpeedCalibrator;

  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override { return speed >= 0 ? 0 : 16384; }
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

// Pan-tilt drive of a signed step: RIGHT/UP from 1, LEFT/DOWN below 0, STOP at 0.
PanDirection panDriveOf(std::int32_t speed);
TiltDirection tiltDriveOf(std::int32_t speed);

}  // namespace tavo::ptz::visca
