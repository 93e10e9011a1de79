/*
 * Measures how fast a Canon camera pans or zooms at given speed values. A calibrator connects its
 * state to the camera's information stream, sends an absolute starting move, then a drive command
 * and a stop, while positions are read back from the state. Commands go through send(), which
 * blocks for the reply. The state runs on the calibrator's executor, so the two are closed
 * together, state first.
 */
#include "ptz/canon/calibration/canon_speed_calibrators.h"

#include <chrono>
#include <cmath>

#include "core/int_conversion.h"
#include "ptz/canon/canon_ptz_action.h"

namespace tavo::ptz::canon {
namespace {

using namespace std::chrono_literals;

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

std::shared_ptr<runtime::ScheduledThreadPool> newCanonCalibratorExecutor() {
  return std::make_shared<runtime::ScheduledThreadPool>(
      runtime::PoolOptions{.name = "canon-calibration", .threads = 1});
}

// The state borrows *executor_, so executor_ has to be initialized before it; the client is copied
// into the base and only then moved into the state.
CanonSpeedCalibrator::CanonSpeedCalibrator(core::Stopwatch& clock, std::string host,
                                           std::shared_ptr<CanonPTZClient> client,
                                           std::shared_ptr<runtime::ScheduledThreadPool> executor)
    : SpeedCalibratorOf(clock, std::move(host), client),
      executor_(std::move(executor)),
      state_(std::make_shared<CanonPTZState>(std::move(client), *executor_, clock)) {}

// Inside a destructor the call reaches this class's close(), even when a run has closed the
// calibrator already, so close() must bear being repeated.
CanonSpeedCalibrator::~CanonSpeedCalibrator() {
  close();
}

void CanonSpeedCalibrator::close() {
  state_->close();
  executor_->close();
}

void CanonSpeedCalibrator::send(CanonPTZAction& action) {
  // A failed reply is rethrown here, which makes the current try fail instead of measuring a
  // camera that ignored the command.
  action.execute().first().get(1s);
}

std::int32_t CanonSpeedCalibrator::hundredthsOfDegree(double radians) {
  // An angle that is not a number has no integer value, so it reads as 0.
  if (std::isnan(radians)) return 0;
  return core::truncateToInt(radians * kDegreesPerRadian * 100);
}

void CanonPanSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  state_->connect();
  CanonPTZAction action(client());
  action.pan(startingPosition).tilt(0).zoom(1000).panSpeed(10000).tiltSpeed(10000).zoomSpeed(127);
  send(action);
}

void CanonPanSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  CanonPTZAction action(client());
  // The ratio is clamped to 1000, so 2000, 5000 and 10000 all drive the camera like 1000.
  action.panSpeedRatio(PanDirection::RIGHT, speed);
  send(action);
}

void CanonPanSpeedCalibrator::sendStopCommand() {
  CanonPTZAction action(client());
  // The word "stop" halts the pan; the ratio 0 is clamped to 1 on its way out.
  action.panSpeedRatio(PanDirection::STOP, 0);
  send(action);
}

std::vector<std::int32_t> CanonZoomSpeedCalibrator::getSpeedValues() const {
  std::vector<std::int32_t> speeds;
  for (int step = -15; step <= -1; ++step) speeds.push_back(step);
  // Integers have no negative zero, so the wide drive at step 0 needs a value of its own. It lands
  // at index 15, between -1 and 0, and makes 32 values in all.
  speeds.push_back(kWideAtZero);
  for (int step = 0; step <= 15; ++step) speeds.push_back(step);
  return speeds;
}

void CanonZoomSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  state_->connect();
  CanonPTZAction action(client());
  action.pan(-4500).tilt(0).zoom(startingPosition).panSpeed(10000).tiltSpeed(10000).zoomSpeed(127);
  send(action);
}

void CanonZoomSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  CanonPTZAction action(client());
  if (speed < 0) {
    // The sentinel is negative and so takes this branch, but negating INT32_MIN would overflow, so
    // it is tested first. Step -7 becomes wide at 7.
    action.zoomSpeed(ZoomDirection::WIDE, speed == kWideAtZero ? 0 : -speed);
  } else {
    action.zoomSpeed(ZoomDirection::TELE, speed);
  }
  send(action);
}

void CanonZoomSpeedCalibrator::sendStopCommand() {
  CanonPTZAction action(client());
  action.zoomSpeed(ZoomDirection::STOP, 0);
  send(action);
}

}  // namespace tavo::ptz::canon
