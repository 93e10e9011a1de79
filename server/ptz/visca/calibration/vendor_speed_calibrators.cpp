/*
 * Turns the steps of a speed calibration into VISCA commands for Sony, Marshall and Z CAM cameras.
 * A run sends the initialization for a start position, then a drive, position inquiries while the
 * axis moves, and a stop. An inquiry's answer goes into the client's state, and panTilt() reads
 * the position from there. Sony and Marshall use sendLogged and carry on after an error, while Z
 * CAM uses send, which raises CalibrationException.
 */
#include "ptz/visca/calibration/vendor_speed_calibrators.h"

#include <cstdlib>

#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca {

std::int32_t SonyViscaPanSpeedCalibrator::queryPosition() {
  // The result is dropped, so after a failed inquiry the pan returned is the one the state already
  // held, which looks like a camera that has not moved.
  sendLogged({std::make_shared<GetPanTiltPositionCommand>()}, kNoLimit, kInquiryReplyWait,
             "Error while sending position inquiry command");
  return panTilt().pan;
}

void SonyViscaPanSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  // Ramp curve and speed steps precede the move in the batch, so they are sent before the first
  // command that uses speed 50.
  sendLogged({std::make_shared<GetSystemInfoCommand>(), std::make_shared<SetRampCurveCommand>(9),
              std::make_shared<SetPanTiltSpeedStepsCommand>(true),
              std::make_shared<SetPanTiltPositionCommand>(startingPosition, 50, 0, 50, false, true)},
             kLockWait, kReplyWait, "Error while sending initialization command");
}

void SonyViscaPanSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  // The direction is fixed, so the step must be a positive magnitude; getSpeedValues supplies 1 to
  // 50.
  sendLogged({std::make_shared<SetPanTiltSpeedCommand>(PanDirection::LEFT, speed, TiltDirection::STOP, 1, false)},
             kLockWait, kReplyWait, "Error while sending stop speed command");
}

void SonyViscaPanSpeedCalibrator::sendStopCommand() {
  sendLogged({std::make_shared<SetPanTiltSpeedCommand>(PanDirection::STOP, 1, TiltDirection::STOP, 1, false)},
             kLockWait, kReplyWait, "Error while sending stop command");
}

std::vector<std::int32_t> MarshallViscaSpeedCalibrator::getSpeedValues() const {
  std::vector<std::int32_t> steps;
  for (int step = 1; step <= 24; ++step) steps.push_back(step);
  return steps;
}

std::int32_t MarshallViscaSpeedCalibrator::queryPosition() {
  sendLogged({std::make_shared<GetPanTiltPositionCommand>()}, kNoLimit, kInquiryReplyWait,
             "Error while sending position inquiry command");
  auto position = panTilt();
  return tilt_ ? position.tilt : position.pan;
}

void MarshallViscaSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  auto pan = tilt_ ? 0 : startingPosition;
  auto tilt = tilt_ ? startingPosition : 0;
  sendLogged({std::make_shared<GetSystemInfoCommand>(),
              std::make_shared<SetPanTiltPositionCommand>(pan, 16, tilt, 16, false, false)},
             kLockWait, kReplyWait, "Error while sending initialization command");
}

void MarshallViscaSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  // The step goes in without std::abs because the values run from 1 to 24. The idle axis gets STOP
  // with speed 1, where Z CAM's drives pass 0.
  auto command =
      tilt_ ? std::make_shared<SetPanTiltSpeedCommand>(PanDirection::STOP, 1, TiltDirection::UP, speed, false)
            : std::make_shared<SetPanTiltSpeedCommand>(PanDirection::RIGHT, speed, TiltDirection::STOP, 1, false);
  sendLogged({command}, kLockWait, kReplyWait, "Error while sending stop speed command");
}

void MarshallViscaSpeedCalibrator::sendStopCommand() {
  sendLogged({std::make_shared<SetPanTiltSpeedCommand>(PanDirection::STOP, 1, TiltDirection::STOP, 1, false)},
             kLockWait, kReplyWait, "Error while sending stop command");
}

std::int32_t ZCamViscaSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // The start lies on the side the drive moves away from: step -5 pans left from 2048, step 5 pans
  // right from -2048. Tilt does the same over an uneven range, down from 9000 or up from -2000.
  if (tilt_) return speed < 0 ? 9000 : -2000;
  return speed < 1 ? 2048 : -2048;
}

std::int32_t ZCamViscaSpeedCalibrator::queryPosition() {
  auto inquiry = std::make_shared<GetPanTiltPositionCommand>();
  send({inquiry}, kNoLimit, kInquiryReplyWait, "Failed to send position query command " + inquiry->toString());
  auto position = panTilt();
  return tilt_ ? position.tilt : position.pan;
}

void ZCamViscaSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  auto pan = tilt_ ? 0 : startingPosition;
  auto tilt = tilt_ ? startingPosition : 0;
  auto position = std::make_shared<SetPanTiltPositionCommand>(pan, 26, tilt, 26, false, false);
  auto zoom = std::make_shared<SetZoomPositionCommand>(zoomPosition_);
  send({std::make_shared<SetPanTiltSpeedModeCommand>(SpeedMode::FAST), position, zoom}, kNoLimit, kInquiryReplyWait,
       "Failed to send init command " + position->toString() + " or zoom command " + zoom->toString());
}

void ZCamViscaSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  // The direction carries the sign and the command gets the magnitude: pan step -5 becomes LEFT at
  // 5.
  auto command =
      tilt_
          ? std::make_shared<SetPanTiltSpeedCommand>(PanDirection::STOP, 0, tiltDriveOf(speed), std::abs(speed), false)
          : std::make_shared<SetPanTiltSpeedCommand>(panDriveOf(speed), std::abs(speed), TiltDirection::STOP, 0, false);
  // Initialization left the camera in FAST, so the mode being measured has to come before the
  // drive in the same batch; without it the curve would belong to FAST.
  send({std::make_shared<SetPanTiltSpeedModeCommand>(speedMode_), command}, kNoLimit, kInquiryReplyWait,
       "Failed to send speed command " + command->toString());
}

void ZCamViscaSpeedCalibrator::sendStopCommand() {
  auto command = std::make_shared<SetPanTiltSpeedCommand>(PanDirection::STOP, 0, TiltDirection::STOP, 0, false);
  send({command}, kNoLimit, kInquiryReplyWait, "Failed to send stop command " + command->toString());
}

}  // namespace tavo::ptz::visca
