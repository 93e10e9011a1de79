/*
 * Simulates a pan-tilt-zoom camera by cutting a moving window out of each video frame. modify()
 * measures the time since the previous frame, lets one step advance the position, either ramping
 * towards commanded speeds or heading for a preset target, and crops the picture at the result.
 * Commands store speeds, targets and the mode flag, and the window follows with the next frames;
 * reset() alone also places the position directly. Both steps settle the zoom first, because the
 * zoom decides how far pan and tilt may go. Positions are fractions of the picture size, measured
 * from its centre.
 */
#include "input/ptz_source_modifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/java_text.h"
#include "core/logging.h"

namespace tavo::input {

namespace {

// Its lines keep the logger they have always been written under.
const core::Logger& modifierLogger() {
  static const core::Logger instance("tavo.devices");
  return instance;
}

constexpr double kNanosPerSecond = 1'000'000'000.0;
// Speed gained per second: a commanded pan of 1.0 is reached from rest after a third of a second,
// a zoom of 1.0 after a quarter.
constexpr double kPanTiltAcceleration = 3.0;
constexpr double kZoomAcceleration = 4.0;
constexpr double kDeadBand = 0.001;
// Zoom units per second at preset speed 1, so going from 1 to 5 takes about 3.3 seconds.
constexpr double kPresetZoomRate = 1.2;
constexpr double kPresetPanTiltRate = 0.4;
constexpr double kArrival = 0.001;

// How far the window centre may leave the picture centre at this zoom.
double panTiltLimit(double zoom) {
  // Zoom 1 gives 0, which pins the window to the centre; zoom 2 gives 0.25 and zoom 5 gives 0.4.
  // Zoom must not be 0, which the clamp to kMinZoom in the callers ensures.
  return (1.0 - 1.0 / zoom) / 2.0;
}

double sign(double value) {
  return value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0);
}

// Brings `current` towards `commanded` by at most `change`.
double ramp(double current, double commanded, double change) {
  if (std::abs(commanded - current) > kDeadBand) {
    return commanded > current ? std::min(current + change, commanded) : std::max(current - change, commanded);
  }
  // Inside the dead band a commanded stop becomes exactly 0, so no tiny speed keeps the window
  // creeping. Any other command leaves the speed as it is: 0.9995 stays 0.9995 when 1.0 is asked.
  return commanded == 0.0 ? 0.0 : current;
}

// One fixed-rate step straight towards `target`, landing on it instead of overshooting.
double moveTowardsTarget(double dt, double speed, double target, double current) {
  if (std::abs(current - target) < kArrival) return target;
  double next = current + dt * speed * sign(target - current);
  // The step counts only if it stays on the side of the target it began on. Towards 0.1 with a
  // step of 0.0133, 0.08 becomes 0.0933; the next step would give 0.1067, beyond the target, so
  // 0.1 itself is returned.
  bool sameSide = (next < target) == (current < target) && (next > target) == (current > target);
  return sameSide ? next : target;
}

// How fast a position went in a step, from where it stood to where it stands now.
double stepSpeed(double from, double to, double dt) {
  return dt > 0 ? (to - from) / dt : 0.0;
}

// The speed a position really moved at in a step: the applied speed, or less where a limit held the position.
double movedSpeed(double from, double unclamped, double clamped, double dt, double speed) {
  // The exact comparison is sound because std::clamp hands back an unclamped value unchanged. With
  // a limit of 0.25, a pan at 0.24 moving at 1.0 for 0.1 seconds gets only 0.01 further, which
  // makes 0.1; the step after that gives 0.
  return clamped == unclamped ? speed : stepSpeed(from, clamped, dt);
}

}  // namespace

input::VideoFramePtr PTZSourceModifier::modify(const input::VideoFramePtr& frame) {
  const cv::Mat& picture = frame->frame();
  frameWidth_.store(picture.cols);
  frameHeight_.store(picture.rows);
  // -1 means that no frame has come yet. There is no elapsed time to step over then, so the first
  // frame only sets the time base.
  auto last = lastTimestamp_.load();
  if (last != -1) {
    double dt = static_cast<double>(frame->timestamp() - last) / kNanosPerSecond;
    movingToPreset_.load() ? presetStep(dt) : freeStep(dt);
  }
  lastTimestamp_.store(frame->timestamp());
  cv::Mat window = frameCropper_.crop(picture, panPos_.load(), tiltPos_.load(), zoomPos_.load());
  // An uncropped picture goes on as the very same frame. The size has to match too, since a
  // smaller window in the top left corner starts at the same pixel as the picture.
  if (window.data == picture.data && window.size() == picture.size()) return frame;
  return input::makeVideoFrame(std::move(window), frame->timestamp());
}

void PTZSourceModifier::freeStep(double dt) {
  currentPanSpeed_.store(ramp(currentPanSpeed_.load(), panSpeed_.load(), dt * kPanTiltAcceleration));
  currentTiltSpeed_.store(ramp(currentTiltSpeed_.load(), tiltSpeed_.load(), dt * kPanTiltAcceleration));
  currentZoomSpeed_.store(ramp(currentZoomSpeed_.load(), zoomSpeed_.load(), dt * kZoomAcceleration));
  // The ramp keeps its speed against a limit, so that the window leaves it as it would without one; the window
  // speeds say what the picture does.
  const double zoomFrom = zoomPos_.load();
  const double zoomTo = zoomFrom + currentZoomSpeed_.load() * dt;
  const double zoom = std::clamp(zoomTo, kMinZoom, kMaxZoom);
  zoomPos_.store(zoom);
  windowZoomSpeed_.store(movedSpeed(zoomFrom, zoomTo, zoom, dt, currentZoomSpeed_.load()));
  // Taken from the new zoom, not the old one. Zooming out shrinks the limit and can pull pan and
  // tilt towards the centre even at speed 0: a pan of 0.25 at zoom 2 becomes about 0.237 at zoom
  // 1.9.
  const double limit = panTiltLimit(zoom);
  const double panFrom = panPos_.load();
  const double panTo = panFrom + dt * currentPanSpeed_.load();
  const double pan = std::clamp(panTo, -limit, limit);
  panPos_.store(pan);
  windowPanSpeed_.store(movedSpeed(panFrom, panTo, pan, dt, currentPanSpeed_.load()));
  const double tiltFrom = tiltPos_.load();
  const double tiltTo = tiltFrom + dt * currentTiltSpeed_.load();
  const double tilt = std::clamp(tiltTo, -limit, limit);
  tiltPos_.store(tilt);
  windowTiltSpeed_.store(movedSpeed(tiltFrom, tiltTo, tilt, dt, currentTiltSpeed_.load()));
}

void PTZSourceModifier::presetStep(double dt) {
  double speed = presetSpeed_.load();
  const double zoomFrom = zoomPos_.load();
  // The current speeds hold the plain rate during a preset move, without a direction; the window
  // speeds computed at the end carry the sign.
  currentZoomSpeed_.store(speed * kPresetZoomRate);
  double zoom =
      std::clamp(moveTowardsTarget(dt, speed * kPresetZoomRate, targetZoom_.load(), zoomFrom), kMinZoom, kMaxZoom);
  zoomPos_.store(zoom);
  // The limit follows the zoom reached so far, so pan and tilt may be held back while zooming in.
  // A pan target of 0.25 needs zoom 2; at zoom 1.75 the window gets no further than about 0.214.
  double limit = panTiltLimit(zoom);
  const double panFrom = panPos_.load();
  currentPanSpeed_.store(speed * kPresetPanTiltRate);
  double pan = std::clamp(moveTowardsTarget(dt, speed * kPresetPanTiltRate, targetPan_.load(), panFrom), -limit, limit);
  panPos_.store(pan);
  const double tiltFrom = tiltPos_.load();
  currentTiltSpeed_.store(speed * kPresetPanTiltRate);
  double tilt =
      std::clamp(moveTowardsTarget(dt, speed * kPresetPanTiltRate, targetTilt_.load(), tiltFrom), -limit, limit);
  tiltPos_.store(tilt);
  const bool arrived = std::abs(pan - targetPan_.load()) < kArrival && std::abs(tilt - targetTilt_.load()) < kArrival &&
                       std::abs(zoom - targetZoom_.load()) < kArrival;
  if (arrived) {
    // Later frames take free steps again. stopAndMoveTo() zeroed the commanded speeds and the
    // current ones are cleared here, so the window rests where it arrived.
    movingToPreset_.store(false);
    currentPanSpeed_.store(0.0);
    currentTiltSpeed_.store(0.0);
    currentZoomSpeed_.store(0.0);
    modifierLogger().info("Move to preset: Target reached");
  }
  // The rates are what the move may go at; an axis already at its target stands while the others go on.
  windowPanSpeed_.store(arrived ? 0.0 : stepSpeed(panFrom, pan, dt));
  windowTiltSpeed_.store(arrived ? 0.0 : stepSpeed(tiltFrom, tilt, dt));
  windowZoomSpeed_.store(arrived ? 0.0 : stepSpeed(zoomFrom, zoom, dt));
}

double PTZSourceModifier::presetMoveSeconds(double pan, double tilt, double zoom, double speed) const {
  const double targetZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  const double limit = panTiltLimit(targetZoom);
  // The targets are clamped just as stopAndMoveTo() clamps them, so the estimate covers the way
  // really taken and not the one asked for.
  const double panTilt = std::max(std::abs(std::clamp(pan, -limit, limit) - panPos_.load()),
                                  std::abs(std::clamp(tilt, -limit, limit) - tiltPos_.load()));
  const double zoomDistance = std::abs(targetZoom - zoomPos_.load());
  // Tested before the speed, so a window already in place needs 0 seconds even at speed 0.
  if (panTilt == 0.0 && zoomDistance == 0.0) return 0.0;
  if (!(speed > 0.0)) return std::numeric_limits<double>::infinity();
  // The axes move at the same time, so the slower one decides. From rest to pan 0.1 and zoom 1.5
  // at speed 1, pan takes 0.25 seconds and zoom about 0.42, which is the answer.
  return std::max(panTilt / (speed * kPresetPanTiltRate), zoomDistance / (speed * kPresetZoomRate));
}

void PTZSourceModifier::stopAndMoveTo(double pan, double tilt, double zoom, double speed) {
  for (auto* field : {&panSpeed_, &tiltSpeed_, &zoomSpeed_, &currentPanSpeed_, &currentTiltSpeed_, &currentZoomSpeed_,
                      &windowPanSpeed_, &windowTiltSpeed_, &windowZoomSpeed_}) {
    field->store(0.0);
  }
  double targetZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // The limit belongs to the target zoom, not the present one, so the clamped pan and tilt can be
  // reached once the zoom has arrived.
  double limit = panTiltLimit(targetZoom);
  targetZoom_.store(targetZoom);
  targetPan_.store(std::clamp(pan, -limit, limit));
  targetTilt_.store(std::clamp(tilt, -limit, limit));
  presetSpeed_.store(speed);
  // Raised after the targets and the speed are stored, so a step that sees the flag newly raised
  // finds them in place.
  movingToPreset_.store(true);
  modifierLogger().info("Starting move to preset: pan=%s, tilt=%s, zoom=%s", core::formatDouble(pan).c_str(),
                        core::formatDouble(tilt).c_str(), core::formatDouble(zoom).c_str());
}

void PTZSourceModifier::setSpeeds(double panSpeed, double tiltSpeed, double zoomSpeed) {
  panSpeed_.store(panSpeed);
  tiltSpeed_.store(tiltSpeed);
  zoomSpeed_.store(zoomSpeed);
  // Lowered last, so the first free step after a preset move already finds the new commanded
  // speeds.
  movingToPreset_.store(false);
}

// Leaves the last timestamp alone, so the next frame still takes a step over the time that has
// passed.
void PTZSourceModifier::reset() {
  panPos_.store(0.0);
  tiltPos_.store(0.0);
  zoomPos_.store(kMinZoom);
  panSpeed_.store(0.0);
  tiltSpeed_.store(0.0);
  zoomSpeed_.store(0.0);
  movingToPreset_.store(false);
}

// The speeds shown are the commanded ones, not the ramped or window speeds. Each field is read by
// itself, so a text made during a step may mix old and new values.
std::string PTZSourceModifier::toString() const {
  return core::RecordText("PTZSourceModifier", '{', '}')
      .add("panPos", panPos_.load())
      .add("tiltPos", tiltPos_.load())
      .add("zoomPos", zoomPos_.load())
      .add("panSpeed", panSpeed_.load())
      .add("tiltSpeed", tiltSpeed_.load())
      .add("zoomSpeed", zoomSpeed_.load())
      .add("lastTimestamp", lastTimestamp_.load())
      .add("movingToPreset", movingToPreset_.load())
      .str();
}

}  // namespace tavo::input
