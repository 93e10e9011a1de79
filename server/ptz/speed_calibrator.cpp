#include "ptz/speed_calibrator.h"

#include <cstdlib>
#include <exception>
#include <optional>

#include "core/interruption.h"
#include "ndi/ndi_runtime.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz {
namespace {

const core::Logger& log() {
  return ptzLogger();
}

// Whole seconds of a duration as ISO-8601 ("PT10S").
std::string isoSeconds(std::chrono::seconds duration) {
  return "PT" + std::to_string(duration.count()) + "S";
}

}  // namespace

std::int32_t PositionTimePair::hashCode() const {
  auto bits = static_cast<std::uint64_t>(millis);
  auto millisHash = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
  return static_cast<std::int32_t>(31u * static_cast<std::uint32_t>(position) + static_cast<std::uint32_t>(millisHash));
}

std::string PositionTimePair::toString() const {
  return "PositionTimePair[position=" + std::to_string(position) + ", millis=" + std::to_string(millis) + "]";
}

SpeedCurves SpeedCalibrator::getResults() const {
  std::lock_guard lock(resultsMutex_);
  return results_;
}

void SpeedCalibrator::putResult(std::int32_t speed, SpeedCurve curve) {
  std::lock_guard lock(resultsMutex_);
  results_[speed] = std::move(curve);
}

SpeedCurves SpeedCalibrator::calibrate() {
  auto stoppedByUser = [this] {
    log().info("Calibration stopped by user");
    tryCloseClient();
    return getResults();
  };
  try {
    auto speeds = getSpeedValues();
    // A stop raised before the run is kept: the job was stopped while it was being set up.
    progress_.store(0);
    total_.store(static_cast<int>(speeds.size()));
    for (std::size_t i = 0; i < speeds.size(); ++i) {
      auto speed = speeds[i];
      log().info("Beginning calibration for pan or tilt speed = %d", speed);
      std::optional<SpeedCurve> curve;
      std::optional<std::string> lastFailure;
      bool answered = false;
      for (int attempt = 1; attempt <= kAttempts && !curve; ++attempt) {
        // Looked at before every try too: a camera that fails each try would otherwise run on after a stop.
        if (isStopRequested()) return stoppedByUser();
        try {
          clock_.sleep(kPauseBeforeAttempt);
          auto start = getStartingPosition(speed);
          auto measured = calibrateSpeed(start, speed);
          if (isStopRequested()) return stoppedByUser();
          curve = std::move(measured);
        } catch (const core::InterruptedError& error) {
          log().warn("Stopped calibration (interrupted): %s", error.what());
          tryCloseClient();
          return getResults();
        } catch (const ndi::NdiUnavailableError&) {
          throw;
        } catch (const PositionNeverReachedException& error) {
          answered = true;  // the camera reports positions, it only did not get there
          lastFailure = error.what();
          log().warn("Calibration failed (try %d): %s", attempt, error.what());
        } catch (const std::runtime_error& error) {
          lastFailure = error.what();
          log().warn("Calibration failed (try %d): %s", attempt, error.what());
        }
      }
      if (curve) {
        putResult(speed, std::move(*curve));
      } else {
        log().error("Calibration failed after 3 tries for pan = %d", speed);
        // A camera that answered none of the first step's tries is not there: every further step would fail
        // the same way, three tries each, for minutes.
        if (i == 0 && !answered && lastFailure && !isStopRequested()) {
          throw CameraUnreachableException("The camera does not answer: " + *lastFailure);
        }
      }
      progress_.store(static_cast<int>(i + 1));
    }
  } catch (...) {
    tryCloseClient();
    throw;
  }
  tryCloseClient();
  return getResults();
}

SpeedCurve SpeedCalibrator::calibrateSpeed(std::int32_t startingPosition, std::int32_t speed) {
  sendInitialization(startingPosition);
  auto initialized = clock_.nanoTime();
  clock_.sleep(kSamplePeriod);
  auto position = queryPosition();
  auto farFromStart = [&] { return std::llabs(std::int64_t{position} - startingPosition) > kStartTolerance; };
  while (farFromStart() && clock_.elapsedTime(initialized) < kStartTimeout) {
    if (isStopRequested()) return {};
    clock_.sleep(kSamplePeriod);
    position = queryPosition();
  }
  if (farFromStart()) {
    throw PositionNeverReachedException("The target position of " + std::to_string(startingPosition) +
                                        " was not reached after " + isoSeconds(kStartTimeout) +
                                        ". Actual position: " + std::to_string(position));
  }

  auto reference = position;
  clock_.sleep(kSettleTime);
  if (isStopRequested()) return {};  // stopped before the drive began: nothing to stop
  sendSpeedCommand(speed);
  auto moved = clock_.nanoTime();

  SpeedCurve curve;
  std::optional<std::int32_t> lastPosition;
  int identicalCount = 0;
  for (int sample = 0; sample < kMaxSamples; ++sample) {
    auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(queryPosition()) - reference);
    if (lastPosition == relative) {
      ++identicalCount;
    } else {
      identicalCount = 1;
      lastPosition = relative;
    }
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.elapsedTime(moved)).count();
    if (identicalCount > getMaxIdenticalMeasurements() && millis > kMinimumTravelMillis) {
      log().info("Stopping recording of curve because position is stuck at %d", relative);
      // The run of equal readings keeps its first sample only.
      auto surplus = static_cast<std::size_t>(identicalCount - 2);
      curve.resize(curve.size() - std::min(surplus, curve.size()));
      break;
    }
    if (isStopRequested()) {
      log().info("Stopping recording of curve because stop was requested");
      break;
    }
    curve.push_back({relative, millis});
    clock_.sleep(kSamplePeriod);
  }
  clock_.sleep(kSamplePeriod);
  sendStopCommand();
  return curve;
}

void SpeedCalibrator::tryCloseClient() {
  try {
    close();
  } catch (const std::exception& error) {
    log().error("Failed to close calibrator: %s", error.what());
  }
  try {
    closeClient();
  } catch (const std::exception& error) {
    log().error("Failed to close client: %s", error.what());
  }
}

}  // namespace tavo::ptz
