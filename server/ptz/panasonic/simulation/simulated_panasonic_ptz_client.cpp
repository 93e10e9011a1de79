/*
 * Turns command texts into changes of three motion axes and reads positions back from them.
 * Subscribing to a PTZ command's stream runs handle, which parses the text and calls the same
 * public getters and setters that callers can use directly. Nothing moves in the background: a
 * setter stores a start position, a start time and either a target or a speed, and positionAt
 * works out the place from the clock when asked. One mutex guards all three axes.
 */
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/int_conversion.h"

namespace tavo::ptz::panasonic::simulation {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// Characters `from` up to `to` (exclusive) of `cmd` as a number; throws for a short or non-numeric field.
std::int32_t field(const std::string& cmd, std::size_t from, std::size_t to, int radix) {
  // Checked before the loop so that every index below stays inside the text.
  if (cmd.size() < to) throw std::out_of_range("Command too short: " + cmd);
  std::int32_t value = 0;
  for (std::size_t i = from; i < to; ++i) {
    char c = cmd[i];
    // 99 marks a character that is no hex digit and fails either radix in use. A minus sign is
    // refused this way too, so a parsed target is never negative and cannot be mistaken for the -1
    // that means driving.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= radix) throw std::invalid_argument("Not a number in command: " + cmd);
    value = value * radix + digit;
  }
  return value;
}

std::string format(const char* pattern, std::int32_t a) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, a);
  return buffer;
}

std::string format(const char* pattern, std::int32_t a, std::int32_t b) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, a, b);
  return buffer;
}

runtime::Stream<std::string> answered(std::string reply) {
  return runtime::Stream<std::string>([reply = std::move(reply)](const runtime::SinkPtr<std::string>& sink) {
    sink->next(reply);
    sink->complete();
  });
}

}  // namespace

std::int32_t SimulatedPanasonicPTZClient::Axis::positionAt(std::int64_t now) const {
  std::int64_t elapsed = now - startNanos;
  double position;
  if (target >= 0) {
    // Interpolates in 64-bit integers: 500 ms into a pan from 32768 to 11529 gives 32768 - 10619 =
    // 22149. From one second on the target itself is returned, so an axis that has arrived stays
    // there.
    position = elapsed >= kSecond ? target
                                  : static_cast<double>(start + elapsed * (std::int64_t{target} - start) / kSecond);
  } else if (speed == 50) {
    position = start;
  } else {
    // Pan at speed 99 after one second: 32768 + 1 x 50 x -1 x 49 = 30318.
    position = start + (static_cast<double>(elapsed) / kSecond) * unitsPerStep * sense * (speed - 50);
  }
  // Limits apply on reading only; a drive keeps its speed at the end of the range, and the reading
  // just stays at the limit.
  return std::clamp(core::truncateToInt(position), min, max);
}

runtime::Stream<std::string> SimulatedPanasonicPTZClient::sendCamCommand(const std::string& cmd, std::int32_t) {
  if (cmd == "#SWZ1") return answered("sWZ1");
  if (cmd == "#SWZ0") return answered("sWZ0");
  if (cmd == "OSJ:2D:0") return answered("OSJ:2D:0");
  return answered("ER1:" + cmd);
}

runtime::Stream<std::string> SimulatedPanasonicPTZClient::sendPtzCommand(const std::string& cmd, std::int32_t res) {
  // Thrown by the call itself, before there is a stream to subscribe to.
  if (res != 1) throw std::invalid_argument("res must be 1");
  return runtime::Stream<std::string>([this, cmd](const runtime::SinkPtr<std::string>& sink) {
    sink->next(handle(cmd));
    sink->complete();
  });
}

std::string SimulatedPanasonicPTZClient::handle(const std::string& cmd) {
  // The exact query must be tested before the "#APC" prefix below, or it would be parsed as a move
  // with missing fields.
  if (cmd == "#APC") return format("aPC%04X", getPan()) + format("%04X", getTilt());
  if (cmd == "#GZ") return format("gz%03X", getZoom());
  if (cmd.starts_with("#APC")) {
    // Both fields are parsed before the move begins, so a bad tilt leaves pan untouched as well.
    // "#APC2D098000" gives pan 0x2D09 and tilt 0x8000; the reply repeats the requested values, not
    // the clamped ones.
    auto pan = field(cmd, 4, 8, 16);
    auto tilt = field(cmd, 8, 12, 16);
    beginMovingToPanAndTilt(pan, tilt);
    return format("aPC%04X", pan) + format("%04X", tilt);
  }
  if (cmd.starts_with("#PTS")) {
    auto panSpeed = field(cmd, 4, 6, 10);
    auto tiltSpeed = field(cmd, 6, 8, 10);
    setPanAndTiltSpeed(panSpeed, tiltSpeed);
    return format("pTS%02d%02d", panSpeed, tiltSpeed);
  }
  if (cmd.starts_with("#AXZ")) {
    auto zoom = field(cmd, 4, 7, 16);
    beginMovingToZoom(zoom);
    return format("axz%03X", zoom);
  }
  if (cmd.starts_with("#Z")) {
    auto speed = field(cmd, 2, 4, 10);
    setZoomSpeed(speed);
    return format("zS%02d", speed);
  }
  return "ER1:" + cmd;
}

std::int32_t SimulatedPanasonicPTZClient::getPan() const {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  return pan_.positionAt(now);
}

std::int32_t SimulatedPanasonicPTZClient::getTilt() const {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  return tilt_.positionAt(now);
}

std::int32_t SimulatedPanasonicPTZClient::getZoom() const {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  return zoom_.positionAt(now);
}

void SimulatedPanasonicPTZClient::beginMovingToPanAndTilt(std::int32_t pan, std::int32_t tilt) {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  for (auto [axis, target] : {std::pair{&pan_, pan}, std::pair{&tilt_, tilt}}) {
    // Must come first: positionAt still needs the old start time, target and speed. A move that
    // interrupts another therefore starts from where the axis is now.
    axis->start = axis->positionAt(now);
    axis->startNanos = now;
    axis->target = target;
    axis->speed = 50;
  }
}

void SimulatedPanasonicPTZClient::beginMovingToZoom(std::int32_t zoom) {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  zoom_.start = zoom_.positionAt(now);
  zoom_.startNanos = now;
  zoom_.target = zoom;
  zoom_.speed = 50;
}

void SimulatedPanasonicPTZClient::setPanAndTiltSpeed(std::int32_t panSpeed, std::int32_t tiltSpeed) {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  for (auto [axis, speed] : {std::pair{&pan_, panSpeed}, std::pair{&tilt_, tiltSpeed}}) {
    axis->start = axis->positionAt(now);
    axis->startNanos = now;
    // Drops any position move under way, so speed 50 halts the axis at the place just stored in
    // start.
    axis->target = -1;
    axis->speed = speed;
  }
}

void SimulatedPanasonicPTZClient::setZoomSpeed(std::int32_t speed) {
  auto now = clock_.nanoTime();
  std::lock_guard lock(mutex_);
  zoom_.start = zoom_.positionAt(now);
  zoom_.startNanos = now;
  zoom_.target = -1;
  zoom_.speed = speed;
}

}  // namespace tavo::ptz::panasonic::simulation
