/*
 * Keeps the last values read from the engine in degrees and converts them to radians each time
 * they are asked for. Reads, movement speeds and connection results come in through separate
 * methods, and each publishes only when something differs from what was held. The numbers and the
 * connection are atomics, while the problem text has its own mutex.
 */
#include "ptz/unreal/unreal_engine_ptz_state.h"

#include <cmath>

namespace tavo::ptz::unreal {

namespace {

constexpr double kPi = 3.141592653589793;

double radians(double degrees) {
  return degrees * kPi / 180.0;
}

}  // namespace

std::optional<geometry::PTZPosition> UnrealEnginePTZState::getCurrentPosition() const {
  return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
}

double UnrealEnginePTZState::getHorizontalFOV() const {
  return radians(fieldOfViewDegrees_.get());
}

double UnrealEnginePTZState::getPanAngle() const {
  double pan = yawDegrees_.get() + 180.0;
  // One turn is enough for a yaw from -180 to 180, and the result is above -180 and at most 180.
  if (pan > 180.0) pan -= 360.0;
  return radians(pan);
}

double UnrealEnginePTZState::getTiltAngle() const {
  return radians(pitchDegrees_.get());
}

double UnrealEnginePTZState::getVerticalFOV() const {
  // The 9/16 applies to the tangent of the half angle, not to the angle: 90 degrees give about
  // 58.7, not 50.6.
  return 2.0 * std::atan(std::tan(radians(fieldOfViewDegrees_.get()) / 2.0) * 0.5625);
}

void UnrealEnginePTZState::update(UnrealEngineVirtualCameraClient& client) {
  bool changed = store(fieldOfViewDegrees_, client.getFOV(UEGetPropertyCommand::fieldOfView(kCameraPath)).fieldOfView);

  auto capsule = client.getRotation(UEGetPropertyCommand::relativeRotation(kCapsulePath)).relativeRotation;
  if (!capsule.yaw) throw UnrealEngineReplyError("Unreal Engine reply lacks the number RelativeRotation.Yaw");
  // store() stands first because || would skip it once `changed` is true, and the yaw would be
  // lost.
  changed = store(yawDegrees_, *capsule.yaw) || changed;

  auto camera = client.getRotation(UEGetPropertyCommand::relativeRotation(kCameraPath)).relativeRotation;
  if (!camera.pitch) throw UnrealEngineReplyError("Unreal Engine reply lacks the number RelativeRotation.Pitch");
  changed = store(pitchDegrees_, *camera.pitch) || changed;

  if (changed) onUpdateState();
}

std::optional<std::string> UnrealEnginePTZState::getConnectionProblem() const {
  std::lock_guard lock(problemMutex_);
  return problem_;
}

void UnrealEnginePTZState::setReached() {
  if (connection_.load() == ConnectionState::CONNECTED) return;  // every movement request lands here
  {
    // The lock ends before the publication, so a subscriber may call getConnectionProblem()
    // without deadlock.
    std::lock_guard lock(problemMutex_);
    problem_.reset();
  }
  if (connection_.exchange(ConnectionState::CONNECTED) != ConnectionState::CONNECTED) onUpdateState();
}

void UnrealEnginePTZState::setUnreachable(const std::string& problem) {
  {
    std::lock_guard lock(problemMutex_);
    problem_ = problem;
  }
  // With exchange, only the thread that made the change publishes it.
  if (connection_.exchange(ConnectionState::DISCONNECTED) != ConnectionState::DISCONNECTED) onUpdateState();
}

void UnrealEnginePTZState::setSpeeds(double pan, double tilt, double zoom) {
  if (store(panSpeed_, pan)) onUpdateState();
  if (store(tiltSpeed_, tilt)) onUpdateState();
  if (store(zoomSpeed_, zoom)) onUpdateState();
}

bool UnrealEnginePTZState::store(core::AtomicDouble& field, double value) {
  if (field.get() == value) return false;
  field.set(value);
  return true;
}

}  // namespace tavo::ptz::unreal
