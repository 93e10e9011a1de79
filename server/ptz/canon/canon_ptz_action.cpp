/*
 * Turns typed setter calls into the string parameters of one Canon control request. Numeric
 * setters go through putClamped(), word setters through put(), and both write into one map that
 * execute() hands to the client. Position and direction of an axis share a key, so within one
 * action the later call wins. Combined setters are chains of the simple ones.
 */
#include "ptz/canon/canon_ptz_action.h"

#include <algorithm>

#include "core/int_conversion.h"

namespace tavo::ptz::canon {
namespace {

// The frame coordinates run from 0 to this value across the picture.
constexpr std::int32_t kFrameScale = 9999;

}  // namespace

CanonPTZAction& CanonPTZAction::put(const std::string& key, std::string value) {
  // Assignment, not insertion, so a repeated setter replaces the earlier value.
  parameters_[key] = std::move(value);
  return *this;
}

CanonPTZAction& CanonPTZAction::putClamped(const std::string& key, std::int32_t value, std::int32_t min,
                                           std::int32_t max) {
  // Values out of range are moved to the nearest end, not rejected: a pan of 17500 is sent as
  // "17000".
  return put(key, std::to_string(std::clamp(value, min, max)));
}

CanonPTZAction& CanonPTZAction::pan(std::int32_t value) {
  return putClamped("c.1.pan", value, kMinPan, kMaxPan);
}
CanonPTZAction& CanonPTZAction::tilt(std::int32_t value) {
  // The range is lopsided: 30 degrees down, 90 degrees up.
  return putClamped("c.1.tilt", value, kMinTilt, kMaxTilt);
}
CanonPTZAction& CanonPTZAction::zoom(std::int32_t value) {
  return putClamped("c.1.zoom", value, kMinZoom, kMaxZoom);
}
CanonPTZAction& CanonPTZAction::panSpeed(std::int32_t value) {
  return putClamped("c.1.pan.speed", value, 10, 10000);
}
CanonPTZAction& CanonPTZAction::tiltSpeed(std::int32_t value) {
  return putClamped("c.1.tilt.speed", value, 10, 10000);
}
CanonPTZAction& CanonPTZAction::zoomSpeed(std::int32_t value) {
  return putClamped("c.1.zoom.speed", value, 0, 127);
}
CanonPTZAction& CanonPTZAction::panSpeedRatio(std::int32_t value) {
  // The lowest ratio is 1, so a ratio of 0 does not stop the camera; the direction "stop" does.
  return putClamped("c.1.pan.speed.ratio", value, 1, 1000);
}
CanonPTZAction& CanonPTZAction::tiltSpeedRatio(std::int32_t value) {
  return putClamped("c.1.tilt.speed.ratio", value, 1, 1000);
}
CanonPTZAction& CanonPTZAction::panRamp(std::int32_t value) {
  return putClamped("c.1.pan.ramp", value, 0, 2);
}
CanonPTZAction& CanonPTZAction::tiltRamp(std::int32_t value) {
  return putClamped("c.1.tilt.ramp", value, 0, 2);
}
CanonPTZAction& CanonPTZAction::gain(std::int32_t tenthsOfDecibel) {
  // In decibels the range is -6.0 to 33.0.
  return putClamped("c.1.me.gain", tenthsOfDecibel, -60, 330);
}

CanonPTZAction& CanonPTZAction::panSpeed(PanDirection direction) {
  // Writes the key that pan(value) uses, so an action carries either an angle or a direction. A
  // value other than RIGHT or LEFT becomes "stop".
  return put("c.1.pan", direction == PanDirection::RIGHT  ? "right"
                        : direction == PanDirection::LEFT ? "left"
                                                          : "stop");
}
CanonPTZAction& CanonPTZAction::tiltSpeed(TiltDirection direction) {
  return put("c.1.tilt", direction == TiltDirection::UP     ? "up"
                         : direction == TiltDirection::DOWN ? "down"
                                                            : "stop");
}
CanonPTZAction& CanonPTZAction::zoomSpeed(ZoomDirection direction) {
  return put("c.1.zoom", direction == ZoomDirection::TELE   ? "tele"
                         : direction == ZoomDirection::WIDE ? "wide"
                                                            : "stop");
}

CanonPTZAction& CanonPTZAction::panSpeedRatio(PanDirection direction, std::int32_t ratio) {
  // The argument's type picks the overload: the enum writes the direction under "c.1.pan", the
  // integer the ratio under "c.1.pan.speed.ratio".
  return panSpeed(direction).panSpeedRatio(ratio).put("c.1.pan.speed.mode", "auto1");
}
CanonPTZAction& CanonPTZAction::tiltSpeedRatio(TiltDirection direction, std::int32_t ratio) {
  return tiltSpeed(direction).tiltSpeedRatio(ratio).put("c.1.tilt.speed.mode", "auto1");
}
CanonPTZAction& CanonPTZAction::zoomSpeed(ZoomDirection direction, std::int32_t speed) {
  // Unlike pan and tilt, the zoom takes its speed straight from 0 to 127 and sets no speed mode.
  return zoomSpeed(direction).zoomSpeed(speed);
}

CanonPTZAction& CanonPTZAction::autoFocus(bool) {
  return put("c.1.focus", "auto")
      .put("c.1.focus.auto", "continuous")
      .put("c.1.focus.auto.track", "on")
      .put("c.1.focus.auto.track.mode", "mode1")
      .put("c.1.focus.frame", "auto")
      .put("c.1.focus.detect", "facecatch");
}

CanonPTZAction& CanonPTZAction::autoFocusCoordinates(double x, double y) {
  // Cuts before clamping: 0.5 gives 4999, while 1.2 gives 11998 and is held at 9999; a negative
  // fraction gives 0.
  auto scaled = [](double fraction) { return std::clamp(core::truncateToInt(fraction * kFrameScale), 0, kFrameScale); };
  // Sets every key that autoFocus() sets, so tracking and face detection left on by it are
  // switched off, and adds the frame's centre.
  return put("c.1.focus", "auto")
      .put("c.1.focus.auto", "continuous")
      .put("c.1.focus.auto.track", "off")
      .put("c.1.focus.auto.track.mode", "mode1")
      .put("c.1.focus.frame", "large")
      .put("c.1.focus.detect", "off")
      .put("c.1.focus.frame.x", std::to_string(scaled(x)))
      .put("c.1.focus.frame.y", std::to_string(scaled(y)));
}

}  // namespace tavo::ptz::canon
