/*
 * Zeroes the components of a movement that lie on blocked axes, and builds hash and text from the
 * three flags in the order pan, tilt, zoom.
 */
#include "geometry/blocked_axes.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::geometry {

void BlockedAxes::block(Point& movement) const {
  if (pan_) movement.setX(0);
  if (tilt_) movement.setY(0);
}

std::int32_t BlockedAxes::hashCode() const {
  return core::hashCombine(core::hashCombine(core::hashBool(pan_), core::hashBool(tilt_)), core::hashBool(zoom_));
}

std::string BlockedAxes::toString() const {
  return core::RecordText("BlockedAxes").add("pan", pan_).add("tilt", tilt_).add("zoom", zoom_).str();
}

}  // namespace tavo::geometry
