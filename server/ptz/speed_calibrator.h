#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stopwatch.h"

namespace tavo::ptz {

// One sample of a speed curve: the raw position relative to where the move started, and the milliseconds
// since the speed command.
struct PositionTimePair {
  std::int32_t position = 0;
  std::int64_t millis = 0;

  bool operator==(const PositionTimePair&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

using SpeedCurve = std::vector<PositionTimePair>;
// Raw speed step to its curve, steps in ascending order.
using SpeedCurves = std::map<std::int32_t, SpeedCurve>;

// One calibration step failed; the calibrator retries the step.
class CalibrationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every try of the first step failed without an answer from the camera: the run ends with this.
class CameraUnreachableException : public CalibrationException {
 public:
  using CalibrationException::CalibrationException;
};

// The camera did not come to the start of a step in time.
class PositionNeverReachedException : public CalibrationException {
 public:
  using CalibrationException::CalibrationException;
};

// Measures how fast a camera moves at each raw speed step: for every step it moves the camera to a start,
// drives it at that step and samples the position every 150 ms until it stands still, the user stops, or
// 100 samples are taken. Subclasses, one per camera kind and axis, supply the camera operations. Made for one
// calibration job and run once on that job's thread; progress, total and stop may be used from any thread.
class SpeedCalibrator {
 public:
  static constexpr std::chrono::milliseconds kPauseBeforeAttempt{200};
  static constexpr std::chrono::milliseconds kSamplePeriod{150};
  static constexpr std::chrono::seconds kSettleTime{2};
  static constexpr std::chrono::seconds kStartTimeout{10};
  static constexpr std::int64_t kMinimumTravelMillis = 3000;
  static constexpr int kStartTolerance = 32;
  static constexpr int kMaxSamples = 100;
  static constexpr int kAttempts = 3;
  static constexpr std::chrono::milliseconds kDurationPerSpeed{5800};

  SpeedCalibrator(core::Stopwatch& clock, std::string host) : clock_(clock), host_(std::move(host)) {}
  virtual ~SpeedCalibrator() = default;
  SpeedCalibrator(const SpeedCalibrator&) = delete;
  SpeedCalibrator& operator=(const SpeedCalibrator&) = delete;

  // Measures every step of getSpeedValues() and closes calibrator and client at the end, also after a stop,
  // an interruption (the thread's stop stays requested) or an error that is no std::runtime_error (which
  // passes on, like NdiUnavailableError: the runtime will not appear on a retry). A stop is seen before each
  // try, at each sample and while the camera travels to the start, whatever the camera answers. Throws
  // CameraUnreachableException when the first step's tries all failed and none saw the camera answer.
  SpeedCurves calibrate();
  // The curve of one step from `startingPosition`; throws what the camera operations throw.
  SpeedCurve calibrateSpeed(std::int32_t startingPosition, std::int32_t speed);
  // Closes the calibrator's own resources, then the client; failures are logged.
  void tryCloseClient();

  static std::chrono::milliseconds estimateDuration(int count) { return count * kDurationPerSpeed; }

  int getProgress() const { return progress_.load(); }
  int getTotal() const { return total_.load(); }
  void stop() { stopRequested_.store(true); }
  bool isStopRequested() const { return stopRequested_.load(); }
  // The curves finished so far (a copy).
  SpeedCurves getResults() const;
  const std::string& getHost() const { return host_; }

  // The camera operations, in the order a step uses them.
  virtual int getMaxIdenticalMeasurements() const = 0;
  virtual std::vector<std::int32_t> getSpeedValues() const = 0;
  virtual std::int32_t getStartingPosition(std::int32_t speed) const = 0;
  virtual std::int32_t queryPosition() = 0;
  virtual void sendInitialization(std::int32_t startingPosition) = 0;
  virtual void sendSpeedCommand(std::int32_t speed) = 0;
  virtual void sendStopCommand() = 0;

 protected:
  // Resources of the calibrator's own (an NDI connection, a state's threads); none by default.
  virtual void close() {}
  virtual void closeClient() = 0;

  core::Stopwatch& clock() const { return clock_; }

 private:
  void putResult(std::int32_t speed, SpeedCurve curve);

  core::Stopwatch& clock_;
  const std::string host_;

  // Read and written from other threads while calibrate() runs.
  std::atomic<int> progress_{0};
  std::atomic<int> total_{0};
  std::atomic<bool> stopRequested_{false};
  mutable std::mutex resultsMutex_;
  SpeedCurves results_;
};

// A calibrator over one camera client type; the client is closed at the end of the run when it can be.
template <typename Client>
class SpeedCalibratorOf : public SpeedCalibrator {
 public:
  SpeedCalibratorOf(core::Stopwatch& clock, std::string host, std::shared_ptr<Client> client)
      : SpeedCalibrator(clock, std::move(host)), client_(std::move(client)) {}

  const std::shared_ptr<Client>& client() const { return client_; }

 protected:
  void closeClient() override {
    if constexpr (requires(Client & c) { c.close(); }) client_->close();
  }

 private:
  const std::shared_ptr<Client> client_;
};

}  // namespace tavo::ptz
