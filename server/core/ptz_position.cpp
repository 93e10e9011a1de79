/*
 * Implements componentwise arithmetic, comparison, hashing and text output for a pan, tilt and
 * field-of-view triple; the arithmetic returns new positions without clamping.
 */
#include "core/ptz_position.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::core {

PTZPosition PTZPosition::minus(const PTZPosition& other) const {
  return {pan_ - other.pan_, tilt_ - other.tilt_, fov_ - other.fov_};
}

PTZPosition PTZPosition::multipliedBy(double factor) const {
  return {pan_ * factor, tilt_ * factor, fov_ * factor};
}

bool PTZPosition::operator==(const PTZPosition& other) const {
  return sameValue(pan_, other.pan_) && sameValue(tilt_, other.tilt_) && sameValue(fov_, other.fov_);
}

// Must cover no field that operator== ignores, or equal positions could get different hashes.
std::int32_t PTZPosition::hashCode() const {
  return hashCombine(hashCombine(hashDouble(pan_), hashDouble(tilt_)), hashDouble(fov_));
}

std::string PTZPosition::toString() const {
  return RecordText("PTZPosition").add("pan", pan_).add("tilt", tilt_).add("fov", fov_).str();
}

}  // namespace tavo::core
