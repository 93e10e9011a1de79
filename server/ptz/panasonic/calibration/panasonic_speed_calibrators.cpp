/*
 * Turns the steps of a speed calibration into camera commands: go to a start position, set a
 * speed, read the position back, stop. On pan and tilt runs the axis that is not measured is
 * parked at its middle or held at the standing speed, so one coordinate tells the whole motion.
 * Every request passes through send, and position reads add the check in query, so a late or
 * unreadable reply ends the step with an exception instead of a false sample. The start position
 * has to be commanded before the speed, because a curve counts its distance from there.
 */
#include "ptz/panasonic/calibration/panasonic_speed_calibrators.h"

#include <chrono>

#include "core/interruption.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz::panasonic {
namespace {

using namespace std::chrono_literals;
using namespace commands;

constexpr auto kReplyWait = 1s;
constexpr std::int32_t kCentre = 0x8000;
constexpr std::int32_t kStand = 50;

// Both ends are included, so range(0, 29) gives 30 values; a `from` above `to` gives an empty
// list.
std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> values;
  for (auto value = from; value <= to; ++value) values.push_back(value);
  return values;
}

std::vector<std::int32_t> driveSpeeds() {
  return range(1, 99);
}

}  // namespace

std::string PanasonicSpeedCalibrator::send(const std::shared_ptr<PanasonicPTZCommand>& command) {
  // Blocks the calling thread until the first item of the reply stream arrives. A result without a
  // value becomes an empty string, which query then puts in its error text if the command stays
  // unrecognised.
  auto reply = command->execute(*client()).first().get(kReplyWait);
  return reply.value_or("");
}

std::shared_ptr<PositionQuery> PanasonicSpeedCalibrator::query(const std::shared_ptr<PositionQuery>& command) {
  // The command object is also the result: sending it parses the reply into it, so isRecognised
  // means something only after send, and callers read the coordinate from the same object.
  auto reply = send(command);
  if (!command->isRecognised()) throw CalibrationException("Unreadable position reply: " + reply);
  return command;
}

void PanasonicSpeedCalibrator::prepareDrive() {
  send(std::make_shared<SetZoomCompensationCommand>(false));
  send(std::make_shared<SetPTSpeedModeCommand>());
}

std::vector<std::int32_t> PanasonicPanSpeedCalibrator::getSpeedValues() const {
  return driveSpeeds();
}
std::int32_t PanasonicPanSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // Speeds 1 to 50 start at 11529 and 51 to 99 at 54005, so each direction has the 42476 units to
  // the other end ahead of it. With the two swapped, the axis would start at the end it is driven
  // towards.
  return speed < 51 ? 0x2D09 : 0xD2F5;
}
std::int32_t PanasonicPanSpeedCalibrator::queryPosition() {
  return query(std::make_shared<GetPanTiltPositionCommand>())->getPan();
}
void PanasonicPanSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  send(std::make_shared<SetPanTiltPositionCommand>(startingPosition, kCentre));
  prepareDrive();
}
void PanasonicPanSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  send(std::make_shared<SetPanTiltSpeedCommand>(speed, kStand));
}
void PanasonicPanSpeedCalibrator::sendStopCommand() {
  send(std::make_shared<SetPanTiltSpeedCommand>(kStand, kStand));
}

std::vector<std::int32_t> PanasonicTiltSpeedCalibrator::getSpeedValues() const {
  return driveSpeeds();
}
std::int32_t PanasonicTiltSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // The same split as for pan: 50 still belongs to the lower group and starts at 0x5555.
  return speed < 51 ? 0x5555 : 0x8E38;
}
std::int32_t PanasonicTiltSpeedCalibrator::queryPosition() {
  return query(std::make_shared<GetPanTiltPositionCommand>())->getTilt();
}
void PanasonicTiltSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  send(std::make_shared<SetPanTiltPositionCommand>(kCentre, startingPosition));
  prepareDrive();
}
void PanasonicTiltSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  send(std::make_shared<SetPanTiltSpeedCommand>(kStand, speed));
}
void PanasonicTiltSpeedCalibrator::sendStopCommand() {
  send(std::make_shared<SetPanTiltSpeedCommand>(kStand, kStand));
}

std::vector<std::int32_t> PanasonicZoomSpeedCalibrator::getSpeedValues() const {
  return driveSpeeds();
}
std::int32_t PanasonicZoomSpeedCalibrator::getStartingPosition(std::int32_t speed) const {
  // The lower speeds drive zoom down, so they start at the top of the range, the reverse of the
  // order used for pan.
  return speed < 51 ? 0xFFF : 0x555;
}
std::int32_t PanasonicZoomSpeedCalibrator::queryPosition() {
  return query(std::make_shared<GetZoomPositionCommand>())->getZoom();
}
void PanasonicZoomSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  ptzLogger().info("Initializing zoom position to %d...", startingPosition);
  send(std::make_shared<SetZoomPositionCommand>(startingPosition));
  ptzLogger().debug("Sleeping before moving...");
  try {
    // Gives the zoom time to reach the start position; a speed command sent too early would begin
    // its run somewhere on the way.
    clock().sleep(4s);
  } catch (const core::InterruptedError&) {
    // The thread's stop stays requested, so the run ends at its next wait.
    ptzLogger().warn("Interrupted during initialization wait");
  }
}
void PanasonicZoomSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  ptzLogger().debug("Sending zoom speed command: %d", speed);
  send(std::make_shared<SetZoomSpeedCommand>(speed));
  try {
    // The zoom is already moving during this pause, so the first sample taken afterwards lies off
    // the start position.
    clock().sleep(200ms);
  } catch (const core::InterruptedError&) {
    ptzLogger().warn("Interrupted during speed command wait");
  }
}
void PanasonicZoomSpeedCalibrator::sendStopCommand() {
  ptzLogger().debug("Sending stop command");
  send(std::make_shared<SetZoomSpeedCommand>(kStand));
}

std::vector<std::int32_t> PanasonicPresetSpeedCalibrator::getSpeedValues() const {
  return range(0, 29);
}
std::int32_t PanasonicPresetSpeedCalibrator::queryPosition() {
  return query(std::make_shared<GetPanTiltPositionCommand>())->getPan();
}
void PanasonicPresetSpeedCalibrator::sendInitialization(std::int32_t startingPosition) {
  // The way back to the start uses speed 20 of the FAST table whatever table_ is, so it does not
  // depend on the speed or table being measured.
  send(std::make_shared<SetPanTiltPositionWithSpeedCommand>(startingPosition, kCentre, 20, PresetSpeedTable::FAST));
  prepareDrive();
}
void PanasonicPresetSpeedCalibrator::sendSpeedCommand(std::int32_t speed) {
  // The target is 53905 and the start 11629, a move of 42276 units. Tilt is kCentre at both ends,
  // so pan alone changes and queryPosition can follow the move by pan.
  send(std::make_shared<SetPanTiltPositionWithSpeedCommand>(0xD291, kCentre, speed, table_));
}
void PanasonicPresetSpeedCalibrator::sendStopCommand() {
  send(std::make_shared<SetPanTiltSpeedCommand>(kStand, kStand));
}

}  // namespace tavo::ptz::panasonic
