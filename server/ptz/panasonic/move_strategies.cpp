/*
 * Turns the wanted camera movement into Panasonic commands, one strategy per kind of move. On each
 * tick update() reads the camera's raw values from the shared state, decides what to send and
 * starts it through send(), whose reply handlers later write only the connection state. Nothing
 * waits for an answer, so progress is judged by the position in the state, not by replies. The
 * strategies keep their own memory between ticks: whose turn it is, whether the move was sent, or
 * where it began.
 */
#include "ptz/panasonic/move_strategies.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/error_text.h"
#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/logging.h"
#include "ptz/panasonic/panasonic_values.h"

namespace tavo::ptz::panasonic {
namespace {

using commands::SetPanTiltPositionCommand;
using commands::SetPanTiltPositionWithSpeedCommand;
using commands::SetPanTiltSpeedCommand;
using commands::SetZoomPositionCommand;
using commands::SetZoomSpeedCommand;

// The position strategy sends the preset move at its fastest.
constexpr std::int32_t kFastestPresetSpeed = 29;

// Function-local statics live until the program exits, which the reply handlers need: they hold
// the logger by reference and may run long after the tick that sent the command.
const core::Logger& velocityLogger() {
  static const core::Logger instance("tavo.ptz.panasonic.SetVelocityStrategy");
  return instance;
}
const core::Logger& positionLogger() {
  static const core::Logger instance("tavo.ptz.panasonic.SetPositionStrategy");
  return instance;
}
const core::Logger& transitionLogger() {
  static const core::Logger instance("tavo.ptz.panasonic.TransitionToPositionStrategy");
  return instance;
}

// "class tavo::ptz::panasonic::commands::SetZoomPositionCommand".
std::string classNameOf(const PanasonicPTZCommand& command) {
  // The demangled name is a malloc'd buffer, so it is copied into the string and then freed. If
  // demangling fails, the mangled name is used and free(nullptr) does nothing.
  int status = 0;
  const char* mangled = typeid(command).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return "class " + name;
}

// Starts the command; the answer sets CONNECTED (and logs `success` when given), a failure logs
// `failurePrefix` with its message and sets DISCONNECTED.
void send(const std::shared_ptr<PanasonicPTZCommand>& command, PanasonicPTZClient& client,
          const std::shared_ptr<PanasonicPTZState>& state, const core::Logger& logger, std::string failurePrefix,
          std::optional<std::string> success = std::nullopt) {
  // The handlers own a share of the state, so a late answer still finds it after the strategy has
  // been replaced. With two commands in flight, the answer that comes last decides the connection
  // state.
  runtime::Observer<std::string> observer;
  observer.onNext = [state, &logger, success](const std::string&) {
    if (success) logger.info("%s", *success);
    state->setConnectionState(ConnectionState::CONNECTED);
  };
  observer.onError = [state, &logger, failurePrefix](std::exception_ptr error) {
    logger.warn("%s%s", failurePrefix, core::errorMessage(error, "null"));
    state->setConnectionState(ConnectionState::DISCONNECTED);
  };
  command->execute(client).subscribe(std::move(observer)).release();
}

// The transition's way to send: a failure is logged under the command's class name. Without a
// success text, an answer sets CONNECTED silently.
void executeCommand(const std::shared_ptr<PanasonicPTZCommand>& command, std::optional<std::string> success,
                    const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client) {
  send(command, client, state, transitionLogger(), "Failed to execute " + classNameOf(*command) + ": ",
       std::move(success));
}

// Takes the bounds in either order, as a move may run towards lower raw values; both ends count as
// inside.
bool within(std::int32_t value, std::int32_t a, std::int32_t b) {
  return value >= std::min(a, b) && value <= std::max(a, b);
}

}  // namespace

SetVelocityStrategy::SetVelocityStrategy(double panVelocity, double tiltVelocity, double zoomVelocity,
                                         std::int64_t nowNanos)
    : panVelocity_(panVelocity),
      tiltVelocity_(tiltVelocity),
      zoomVelocity_(zoomVelocity),
      lastMovementNanos_(nowNanos) {}

// Replaces the velocities and renews the time limit, but keeps the standstill flags and the zoom
// turn. Movements arriving at frame rate therefore do not restart the alternation or the dead
// band. nowNanos must come from the same clock as the ticks.
void SetVelocityStrategy::setMovement(double panVelocity, double tiltVelocity, double zoomVelocity,
                                      std::int64_t nowNanos) {
  panVelocity_ = panVelocity;
  tiltVelocity_ = tiltVelocity;
  zoomVelocity_ = zoomVelocity;
  lastMovementNanos_ = nowNanos;
}

void SetVelocityStrategy::update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
                                 std::int64_t now) {
  if (now - lastMovementNanos_ > kStaleNanos) return;
  auto model = state->getModel();
  // A relative speed of 1 turns by one field of view a second.
  double horizontal = PanasonicZoom::toHorizontalFOV(state->getRawZoom(), model);
  double vertical = state->getVerticalFOV();
  // Scales the half-angle's tangent, not the angle, and keeps the sign. With a 60 degree view,
  // velocity 1 gives 60 degrees a second and 0.5 gives 2 * atan(0.577 * 0.5), about 32.2.
  double pan = 2 * std::atan(std::tan(horizontal / 2) * panVelocity_);
  double tilt = 2 * std::atan(std::tan(vertical / 2) * tiltVelocity_);
  state->setPanSpeed(applyNeutralHysteresis(pan, model, Axis::PAN));
  state->setTiltSpeed(applyNeutralHysteresis(tilt, model, Axis::TILT));
  state->setZoomSpeed(zoomVelocity_);

  // At most one command leaves per tick. The first tick sends pan/tilt, the second zoom; then
  // pan/tilt has every tick while the raw zoom speed stays the same. A changed speed, or 500 ms
  // since the last zoom command, lets zoom in again, and while the speed keeps changing the two
  // take turns.
  bool zoomUnchanged = lastZoomSpeed_ && state->getRawZoomSpeed() == *lastZoomSpeed_ &&
                       now - lastZoomSentNanos_ < kZoomRepeatNanos;
  if (zoomUnchanged || !zoomTurn_) {
    zoomTurn_ = true;
    send(std::make_shared<SetPanTiltSpeedCommand>(state->getRawPanSpeed(), state->getRawTiltSpeed()), client, state,
         velocityLogger(), "Failed to send pan/tilt command: ");
    return;
  }
  zoomTurn_ = false;
  auto speed = state->getRawZoomSpeed();
  // Noted on sending, not on the answer: a zoom command that failed is repeated only after 500 ms,
  // unless the speed changes first.
  lastZoomSpeed_ = speed;
  lastZoomSentNanos_ = now;
  send(std::make_shared<SetZoomSpeedCommand>(speed), client, state, velocityLogger(), "Failed to send zoom command: ");
}

// Each axis remembers whether it stands still, so the same speed can give two results. With a
// slowest speed of 0.010 rad/s, a resting axis starts at 0.0135 and a moving one stops below
// 0.0085; 0.010 gives 0 at rest and 0.010 in motion. Without the gap, a speed near the limit would
// flicker between stop and go.
double SetVelocityStrategy::applyNeutralHysteresis(double speed, PanasonicPTZModel model, Axis axis) {
  double smallest = getSmallestNonNeutralSpeed(model, axis);
  bool& neutral = axis == Axis::PAN ? panNeutral_ : tiltNeutral_;
  if (neutral) {
    if (std::abs(speed) < kLeaveStandstill * smallest) return 0.0;
    neutral = false;
    return speed;
  }
  if (std::abs(speed) < kEnterStandstill * smallest) {
    neutral = true;
    return 0.0;
  }
  return speed;
}

double SetVelocityStrategy::getSmallestNonNeutralSpeed(PanasonicPTZModel model, Axis axis) {
  auto speedOf = axis == Axis::PAN ? &PanasonicPan::toRadPerSecond : &PanasonicTilt::toRadPerSecond;
  // Compares magnitudes, since the two raw values may stand for opposite directions with different
  // speeds.
  return std::min(std::abs(speedOf(49, model)), std::abs(speedOf(51, model)));
}

std::shared_ptr<PanasonicPTZCommand> SetPositionStrategy::getPtCommand(PanasonicPTZModel model, std::int32_t pan,
                                                                       std::int32_t tilt) {
  if (SetPanTiltPositionWithSpeedCommand::isSupported(model)) {
    return std::make_shared<SetPanTiltPositionWithSpeedCommand>(pan, tilt, kFastestPresetSpeed,
                                                                commands::PresetSpeedTable::FAST);
  }
  return std::make_shared<SetPanTiltPositionCommand>(pan, tilt);
}

void SetPositionStrategy::update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
                                 std::int64_t) {
  if (applied_) return;
  positionLogger().info("Applying set position strategy");
  auto model = state->getModel();
  auto position = state->getInstallPosition();
  auto pan = PanasonicPan::fromRad(pan_, position);
  auto tilt = PanasonicTilt::fromRad(tilt_, model, position);
  auto zoom = PanasonicZoom::fromHorizontalFOV(fov_, model);
  send(getPtCommand(model, pan, tilt), client, state, positionLogger(), "Failed to send pan/tilt position command: ");
  send(std::make_shared<SetZoomPositionCommand>(zoom), client, state, positionLogger(),
       "Failed to send zoom position command: ");
  // Set once both commands are started, whatever their answers: a failed move is logged but not
  // sent again by this strategy.
  applied_ = true;
}

// The first tick only records start and target and starts the move; later ticks test for arrival
// before they touch the zoom. That order matters: with target 1000, a pan of 1003 has arrived
// although it lies outside the start-target box.
void TransitionToPositionStrategy::update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
                                          std::int64_t now) {
  if (finished_) return;
  if (!initialized_) {
    initialize(state, client);
    return;
  }
  if (checkFinished(*state, now)) {
    transitionLogger().info("Transitioning finished to: %s, %s, %s", core::formatDouble(pan_),
                            core::formatDouble(tilt_), core::formatDouble(fov_));
    transitionLogger().info("Setting final zoom");
    // Also sent when the move ends by the time limit, so the zoom reaches its target even if pan
    // and tilt did not.
    executeCommand(std::make_shared<SetZoomPositionCommand>(targetZoom_), std::nullopt, state, client);
    finished_ = true;
    return;
  }
  updateZoomAccordingToPanTiltPosition(state, client, now);
}

void TransitionToPositionStrategy::initialize(const std::shared_ptr<PanasonicPTZState>& state,
                                              PanasonicPTZClient& client) {
  auto model = state->getModel();
  auto position = state->getInstallPosition();
  targetPan_ = PanasonicPan::fromRad(pan_, position);
  targetTilt_ = PanasonicTilt::fromRad(tilt_, model, position);
  targetZoom_ = PanasonicZoom::fromHorizontalFOV(fov_, model);
  // Start and targets are fixed here in raw steps, and all later progress is measured against
  // them.
  startPan_ = state->getRawPan();
  startTilt_ = state->getRawTilt();
  startZoom_ = state->getRawZoom();
  totalDistance_ = std::hypot(double(targetPan_ - startPan_), double(targetTilt_ - startTilt_));
  auto preset = PanasonicPresetSpeed::fromNormalizedSpeed(speed_);
  // Sent to every model, also those that only document the move without speed.
  executeCommand(std::make_shared<SetPanTiltPositionWithSpeedCommand>(targetPan_, targetTilt_, preset.speed, preset.table),
                 "Transitioning started to: " + core::formatDouble(pan_) + ", " + core::formatDouble(tilt_) + ", " +
                     core::formatDouble(fov_),
                 state, client);
  // With equal zooms no drive is started.
  if (targetZoom_ != startZoom_) {
    // The slowest zoom drive in the right direction, until the zoom follows the progress.
    executeCommand(std::make_shared<SetZoomSpeedCommand>(targetZoom_ > startZoom_ ? 51 : 49), "Zoom speed set", state,
                   client);
  }
  initialized_ = true;
}

// Both axes must be strictly nearer than 5 steps: 4 has arrived, 5 has not. The time limit uses
// the moment noted by updateZoomAccordingToPanTiltPosition(), where -1 means the camera was last
// seen inside the box.
bool TransitionToPositionStrategy::checkFinished(const PanasonicPTZState& state, std::int64_t now) const {
  if (std::abs(state.getRawPan() - targetPan_) < kArrivalSteps &&
      std::abs(state.getRawTilt() - targetTilt_) < kArrivalSteps) {
    return true;
  }
  return wrongDirectionSinceNanos_ != -1 && now - wrongDirectionSinceNanos_ > kWrongDirectionNanos;
}

void TransitionToPositionStrategy::updateZoomAccordingToPanTiltPosition(const std::shared_ptr<PanasonicPTZState>& state,
                                                                         PanasonicPTZClient& client, std::int64_t now) {
  auto pan = state->getRawPan();
  auto tilt = state->getRawTilt();
  // One axis outside is enough to hold back the zoom for this tick. For an axis whose start equals
  // its target, the box is a single value wide.
  if (!within(pan, startPan_, targetPan_) || !within(tilt, startTilt_, targetTilt_)) {
    transitionLogger().warn("Moving in the wrong direction: %d, %d (moving from %d, %d to %d, %d)", pan, tilt,
                            startPan_, startTilt_, targetPan_, targetTilt_);
    // Keeps the first moment outside; a single tick back inside clears it and the second starts
    // anew.
    if (wrongDirectionSinceNanos_ == -1) wrongDirectionSinceNanos_ = now;
    return;
  }
  wrongDirectionSinceNanos_ = -1;
  // Share of the straight line covered: from 0, 0 to 300, 400 the total is 500, so 150, 200 gives
  // 250 / 500 = 0.5. A total of 0 does not get here, because the only point in such a box already
  // counts as arrived.
  double progress = std::hypot(double(pan - startPan_), double(tilt - startTilt_)) / totalDistance_;
  transitionLogger().info("Transitioning progress: %s", core::formatDouble(progress));
  // Only logged; the zoom follows the progress backwards too.
  if (lastProgress_ > progress) {
    transitionLogger().warn("Transitioning progress is decreasing from %s to %s", core::formatDouble(lastProgress_),
                            core::formatDouble(progress));
  }
  lastProgress_ = progress;
  // Works in both directions: at progress 0.25, a zoom from 2000 to 1000 is sent to 1750.
  auto zoom = core::truncateToInt(startZoom_ + progress * (targetZoom_ - startZoom_));
  if (zoom > std::max(startZoom_, targetZoom_) || zoom < std::min(startZoom_, targetZoom_)) {
    transitionLogger().info("Sending final zoom because of overshooting");
    executeCommand(std::make_shared<SetZoomPositionCommand>(targetZoom_), std::nullopt, state, client);
    return;
  }
  transitionLogger().debug("Updating zoom position");
  executeCommand(std::make_shared<SetZoomPositionCommand>(zoom), std::nullopt, state, client);
}

}  // namespace tavo::ptz::panasonic
