#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ptz/visca/calibration/visca_speed_calibrator.h"

namespace tavo::ptz::visca::obsbot {
class ObsbotRestMovementClient;
}

namespace tavo::ptz::visca {

// OBSBOT Tail 2: raw speeds -95..95 in steps of 5 are driven over the camera's HTTP interface while the
// position is read back over VISCA. The tilt calibrator works in negated VISCA tilt throughout, so both
// calibrators see a positive speed lower the value they report.
class ObsbotViscaSpeedCalibrator : public ViscaSpeedCalibrator {
 public:
  using MovementClientFactory = std::function<std::shared_ptr<obsbot::ObsbotRestMovementClient>(const std::string&)>;
  static constexpr std::chrono::seconds kMovementWait{1};

  // `movementClient` builds the HTTP client from the host at the first speed or stop (default: port 80 of it).
  ObsbotViscaSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                             std::int32_t zoom, bool tilt, MovementClientFactory movementClient = {});
  ~ObsbotViscaSpeedCalibrator() override;
  std::int32_t getZoomPosition() const { return zoomPosition_; }

  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override;
  std::int32_t queryPosition() override;
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;

  // Created on first use and kept for the run.
  std::shared_ptr<obsbot::ObsbotRestMovementClient> getRestMovementClient();

 private:
  const std::int32_t zoomPosition_;
  const bool tilt_;
  const MovementClientFactory makeMovementClient_;
  std::mutex mutex_;
  std::shared_ptr<obsbot::ObsbotRestMovementClient> restMovementClient_;
};

class ObsbotViscaPanSpeedCalibrator final : public ObsbotViscaSpeedCalibrator {
 public:
  ObsbotViscaPanSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                                std::int32_t zoom, MovementClientFactory movementClient = {})
      : ObsbotViscaSpeedCalibrator(clock, std::move(host), std::move(client), zoom, false, std::move(movementClient)) {}
};

class ObsbotViscaTiltSpeedCalibrator final : public ObsbotViscaSpeedCalibrator {
 public:
  ObsbotViscaTiltSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<ViscaClient> client,
                                 std::int32_t zoom, MovementClientFactory movementClient = {})
      : ObsbotViscaSpeedCalibrator(clock, std::move(host), std::move(client), zoom, true, std::move(movementClient)) {}
};

}  // namespace tavo::ptz::visca
