#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptz/canon/canon_ptz_action.h"
#include "ptz/canon/canon_ptz_client.h"
#include "ptz/canon/canon_ptz_state.h"
#include "ptz/speed_calibrator.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::ptz::canon {

// The speed calibrators of a Canon camera, over control requests and a state of their own that the camera's
// information stream feeds (positions are never asked for). Each holds its own executor for that state; both
// are closed with the calibrator, so no stream reader outlives the run. Positions are hundredths of a degree.
class CanonSpeedCalibrator : public SpeedCalibratorOf<CanonPTZClient> {
 public:
  CanonSpeedCalibrator(core::Stopwatch& clock, std::string host, std::shared_ptr<CanonPTZClient> client,
                       std::shared_ptr<runtime::ScheduledThreadPool> executor);
  ~CanonSpeedCalibrator() override;

  const std::shared_ptr<runtime::ScheduledThreadPool>& getExecutor() const { return executor_; }
  CanonPTZState& getState() { return *state_; }

 protected:
  // Sends one control request and waits at most 1 s for its answer.
  void send(CanonPTZAction& action);
  static std::int32_t hundredthsOfDegree(double radians);
  void close() override;

  const std::shared_ptr<runtime::ScheduledThreadPool> executor_;
  const std::shared_ptr<CanonPTZState> state_;
};

class CanonPanSpeedCalibrator final : public CanonSpeedCalibrator {
 public:
  using CanonSpeedCalibrator::CanonSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override {
    return {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  }
  std::int32_t getStartingPosition(std::int32_t) const override { return -16900; }
  std::int32_t queryPosition() override { return hundredthsOfDegree(state_->getPanAngle()); }
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

// Zoom steps -15..15 with the smallest integer standing for the wide drive at step 0; positions are the
// horizontal field of view, so they fall towards tele.
class CanonZoomSpeedCalibrator final : public CanonSpeedCalibrator {
 public:
  static constexpr std::int32_t kWideAtZero = INT32_MIN;
  using CanonSpeedCalibrator::CanonSpeedCalibrator;
  int getMaxIdenticalMeasurements() const override { return 10; }
  std::vector<std::int32_t> getSpeedValues() const override;
  std::int32_t getStartingPosition(std::int32_t speed) const override { return speed < 0 ? 570 : 7300; }
  std::int32_t queryPosition() override { return hundredthsOfDegree(state_->getHorizontalFOV()); }
  void sendInitialization(std::int32_t startingPosition) override;
  void sendSpeedCommand(std::int32_t speed) override;
  void sendStopCommand() override;
};

// A new executor for one Canon calibrator.
std::shared_ptr<runtime::ScheduledThreadPool> newCanonCalibratorExecutor();

}  // namespace tavo::ptz::canon
