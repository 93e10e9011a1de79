/*
 * Sends calibration commands over a VISCA client and implements the generic pan, tilt and zoom
 * calibrators on top of that. Drives, moves and inquiries here pass through send, which turns
 * runtime errors into CalibrationException with the command's text; sendLogged is the variant that
 * logs and continues. Positions take two steps: the inquiry updates the client's state, then the
 * state is read. The signed step is split into a direction and a magnitude just before a drive is
 * sent.
 */
#include "ptz/visca/calibration/visca_speed_calibrator.h"

#include <cstdlib>

#include "core/interruption.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca {
namespace {

std::shared_ptr<SetPanTiltSpeedCommand> drive(PanDirection pan, std::int32_t panSpeed, TiltDirection tilt,
                                              std::int32_t tiltSpeed) {
  return std::make_shared<SetPanTiltSpeedCommand>(pan, panSpeed, tilt, tiltSpeed, false);
}

std::shared_ptr<SetPanTiltSpeedCommand> stopDrive() {
  return drive(PanDirection::STOP, 0, TiltDirection::STOP, 0);
}

}  // namespace

bool ViscaSpeedCalibrator::send(const Commands& commands, int lockWaitMillis, int replyWaitMillis,
                                const std::string& message) {
  try {
    return client()->sendCommands(commands, lockWaitMillis, replyWaitMillis);
  } catch (const core::InterruptedError&) {
    // Caught ahead of the general handler so that an interruption leaves unchanged and can end the
    // run, not be reported as a failed command.
    throw;
  } catch (const std::runtime_error& error) {
    // Only std::runtime_error and its subclasses are converted; another exception type passes
    // through as it is.
    throw CalibrationException(message + ": " + error.what());
  }
}

bool ViscaSpeedCalibrator::sendLogged(const Commands& commands, int lockWaitMillis, int replyWaitMillis,
                                      const char* message) {
  try {
    return client()->sendCommands(commands, lockWaitMillis, replyWaitMillis);
  } catch (const core::InterruptedError&) {
    throw;
  } catch (const std::exception& error) {
    // Catches the wider std::exception, so more is swallowed here than send converts. The caller
    // sees just false, and the cause is found only in the log.
    ptzLogger().error("%s: %s", message, error.what());
    return false;
  }
}

void ViscaSpeedCalibrator::initializePanTilt(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
  auto position = std::make_shared<SetPanTiltPositionCommand>(pan, 24, tilt, 20, false, false);
  auto zoomCommand = std::make_shared<SetZoomPositionCommand>(zoom);
  send({position, zoomCommand}, kLockWait, kReplyWait,
       "Failed to send init command " + position->toString() + " or zoom command " + zoomCommand->toString());
}

PanTiltPosition ViscaSpeedCalibrator::queryPanTilt() {
  auto inquiry = std::make_shared<GetPanTiltPositionCommand>();
  // The result is not checked: if the command lock was refused, the position returned below is the
  // one from before this inquiry.
  send({inquiry}, kLockWait, kReplyWait, "Failed to send position query command " + inquiry->toString());
  return panTilt();
}

std::vector<std::int32_t> stepsWithoutZero(std::int32_t magnitude) {
  std::vector<std::int32_t> steps;
  // A magnitude of 24 gives 48 values in ascending order; 0 or a negative magnitude gives an empty
  // list.
  for (auto step = -magnitude; step <= magnitude; ++step) {
    if (step != 0) steps.push_back(step);
  }
  return steps;
}

PanDirection panDriveOf(std::int32_t speed) {
  return speed >= 1 ? PanDirection::RIGHT : speed < 0 ? PanDirection::LEFT : PanDirection::STOP;
}

TiltDirection tiltDriveOf(std::int32_t speed) {
  return speed >= 1 ? TiltDirection::UP : speed < 0 ? TiltDirection::DOWN : TiltDirection::STOP;
}

std::int32_t ViscaPanTiltSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // Upward drives start low and downward drives start high, so there is travel ahead. Step 0
  // counts as upward for tilt but starts pan at 2000; neither matters to a run, whose steps leave
  // out 0.
  if (tilt_) return speed >= 0 ? -400 : 1000;
  return speed >= 1 ? -2000 : 2000;
}

std::int32_t ViscaPanTiltSpeedCalibrator::queryPosition() {
  auto position = queryPanTilt();
  return tilt_ ? position.tilt : position.pan;
}

void ViscaPanTiltSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  if (tilt_) {
    initializePanTilt(0, startingPosition, zoomPosition_);
  } else {
    initializePanTilt(startingPosition, 0, zoomPosition_);
  }
}

void ViscaPanTiltSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  auto command = tilt_ ? drive(PanDirection::STOP, 0, tiltDriveOf(speed), std::abs(speed))
                       : drive(panDriveOf(speed), std::abs(speed), TiltDirection::STOP, 0);
  send({command}, kLockWait, kReplyWait, "Failed to send speed command " + command->toString());
}

void ViscaPanTiltSpeedCalibrator::sendStopCommand() {
  auto command = stopDrive();
  send({command}, kLockWait, kReplyWait, "Failed to send stop command " + command->toString());
}

std::vector<std::int32_t> ViscaZoomSpeedCalibrator::getSpeedValues() const {
  // The marker stands between -1 and 0, its place by meaning and not by value, so the list is not
  // sorted.
  return {-7, -6, -5, -4, -3, -2, -1, kWideAtZero, 0, 1, 2, 3, 4, 5, 6, 7};
}

std::int32_t ViscaZoomSpeedCalibrator::queryPosition() {
  auto inquiry = std::make_shared<GetZoomPositionCommand>();
  send({inquiry}, kNoLimit, kInquiryReplyWait, "Failed to send position query command " + inquiry->toString());
  return zoom();
}

void ViscaZoomSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  auto command = std::make_shared<SetZoomPositionCommand>(startingPosition);
  send({command}, kNoLimit, kInquiryReplyWait, "Failed to send init command " + command->toString());
}

void ViscaZoomSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  // The marker has to be tested first. It is negative, so it would otherwise reach the last
  // branch, where negating INT32_MIN overflows. Step -7 becomes WIDE at 7, and step 0 becomes TELE
  // at 0.
  auto command = speed == kWideAtZero ? std::make_shared<SetZoomSpeedCommand>(ZoomDirection::WIDE, 0)
                 : speed >= 0         ? std::make_shared<SetZoomSpeedCommand>(ZoomDirection::TELE, speed)
                                      : std::make_shared<SetZoomSpeedCommand>(ZoomDirection::WIDE, -speed);
  send({command}, kNoLimit, kInquiryReplyWait, "Failed to send speed command " + command->toString());
}

void ViscaZoomSpeedCalibrator::sendStopCommand() {
  auto command = std::make_shared<SetZoomSpeedCommand>(ZoomDirection::STOP, 0);
  send({command}, kNoLimit, kInquiryReplyWait, "Failed to send stop command " + command->toString());
}

}  // namespace tavo::ptz::visca
