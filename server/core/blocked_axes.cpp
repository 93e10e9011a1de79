#include "core/blocked_axes.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::core {

void BlockedAxes::block(Point& movement) const {
  if (pan_) movement.setX(0);
  if (tilt_) movement.setY(0);
}

std::int32_t BlockedAxes::hashCode() const {
  return hashCombine(hashCombine(hashBool(pan_), hashBool(tilt_)), hashBool(zoom_));
}

std::string BlockedAxes::toString() const {
  return RecordText("BlockedAxes").add("pan", pan_).add("tilt", tilt_).add("zoom", zoom_).str();
}

}  // namespace tavo::core
