/*
 * Measures the pan or tilt speeds of an OBSBOT camera over two channels: VISCA moves it to the
 * start and reads its position, while REST drives and stops it. One flag selects the axis for all
 * the methods. Tilt positions have the opposite sign to VISCA's, so each method that sends or
 * reads one has to turn it.
 */
#include "ptz/visca/calibration/obsbot_speed_calibrators.h"

#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/obsbot/obsbot_rest_clients.h"

namespace tavo::ptz::visca {

// An empty movementClient is allowed; getRestMovementClient() then makes the standard client for
// the host.
ObsbotViscaSpeedCalibrator::ObsbotViscaSpeedCalibrator(core::Stopwatch& clock, std::string host,
                                                       std::shared_ptr<ViscaClient> client, std::int32_t zoom,
                                                       bool tilt, MovementClientFactory movementClient)
    : ViscaSpeedCalibrator(clock, std::move(host), std::move(client)),
      zoomPosition_(zoom),
      tilt_(tilt),
      makeMovementClient_(std::move(movementClient)) {}

ObsbotViscaSpeedCalibrator::~ObsbotViscaSpeedCalibrator() = default;

// Gives -95 to 95 in steps of 5 without the zero, 38 speeds in all.
std::vector<std::int32_t> ObsbotViscaSpeedCalibrator::getSpeedValues() const {
  std::vector<std::int32_t> speeds;
  for (std::int32_t speed = -95; speed <= 95; speed += 5) {
    if (speed != 0) speeds.push_back(speed);
  }
  return speeds;
}

std::int32_t ObsbotViscaSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // These are the calibrator's own signs: a tilt speed of -5 starts at -592, which goes out as
  // VISCA tilt 592.
  if (tilt_) return speed < 0 ? -592 : 768;
  return speed < 1 ? -1792 : 1792;
}

std::int32_t ObsbotViscaSpeedCalibrator::queryPosition() {
  auto inquiry = std::make_shared<GetPanTiltPositionCommand>();
  // An unanswered inquiry repeats the last position, which the identical-sample limit then counts.
  send({inquiry}, kNoLimit, kInquiryReplyWait, "Failed to send position query command " + inquiry->toString());
  auto position = panTilt();
  // Must mirror sendInitialization(): a tilt start of 768 is sent as -768 and has to read back as
  // 768.
  return tilt_ ? -position.tilt : position.pan;
}

void ObsbotViscaSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  // The axis that is not measured is centred at 0.
  auto pan = tilt_ ? 0 : startingPosition;
  auto tilt = tilt_ ? -startingPosition : 0;
  auto position = std::make_shared<SetPanTiltPositionCommand>(pan, 24, tilt, 23, false, false);
  auto zoom = std::make_shared<SetZoomPositionCommand>(zoomPosition_);
  send({position, zoom}, kLockWait, kReplyWait,
       "Failed to send init command " + position->toString() + " or zoom command " + zoom->toString());
}

void ObsbotViscaSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  auto raw = static_cast<double>(speed);
  // The speed goes out unscaled, and the other axis gets 0.0 so that it stands still during the
  // measurement.
  getRestMovementClient()->setRawPanTiltMovementBlocking(tilt_ ? 0.0 : raw, tilt_ ? raw : 0.0, kMovementWait);
}

void ObsbotViscaSpeedCalibrator::sendStopCommand() {
  getRestMovementClient()->setRawPanTiltMovementBlocking(0.0, 0.0, kMovementWait);
}

std::shared_ptr<obsbot::ObsbotRestMovementClient> ObsbotViscaSpeedCalibrator::getRestMovementClient() {
  // The client is made on first use and then kept; the lock makes simultaneous first calls share
  // one, so drive and stop commands go through the same client.
  std::lock_guard lock(mutex_);
  if (!restMovementClient_) {
    restMovementClient_ = makeMovementClient_ ? makeMovementClient_(getHost())
                                              : std::make_shared<obsbot::ObsbotRestMovementClient>(getHost());
  }
  return restMovementClient_;
}

}  // namespace tavo::ptz::visca
