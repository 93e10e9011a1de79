/*
 * Implements the arithmetic, equality, hash and text of a camera position, component by component
 * and with no wrapping or range check.
 */
#include "geometry/ptz_position.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::geometry {

PTZPosition PTZPosition::minus(const PTZPosition& other) const {
  return {pan_ - other.pan_, tilt_ - other.tilt_, fov_ - other.fov_};
}

PTZPosition PTZPosition::multipliedBy(double factor) const {
  return {pan_ * factor, tilt_ * factor, fov_ * factor};
}

bool PTZPosition::operator==(const PTZPosition& other) const {
  return core::sameValue(pan_, other.pan_) && core::sameValue(tilt_, other.tilt_) && core::sameValue(fov_, other.fov_);
}

std::int32_t PTZPosition::hashCode() const {
  // Pan and tilt are combined before the field of view. The order counts, as each step weights the
  // earlier result by 31.
  return core::hashCombine(core::hashCombine(core::hashDouble(pan_), core::hashDouble(tilt_)), core::hashDouble(fov_));
}

std::string PTZPosition::toString() const {
  return core::RecordText("PTZPosition").add("pan", pan_).add("tilt", tilt_).add("fov", fov_).str();
}

}  // namespace tavo::geometry
