/*
 * Implements equality, hashing and text for the two movement value types, each built field by
 * field from its speeds.
 */
#include "ptz/ptz_movement.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::ptz {

// Compares through core::sameValue, not the built-in ==; hashCode must cover the same fields so
// that equal movements hash alike.
bool PTZMovement::operator==(const PTZMovement& other) const {
  return core::sameValue(panSpeed_, other.panSpeed_) && core::sameValue(tiltSpeed_, other.tiltSpeed_) &&
         core::sameValue(zoomSpeed_, other.zoomSpeed_);
}

std::int32_t PTZMovement::hashCode() const {
  return core::hashCombine(core::hashCombine(core::hashDouble(panSpeed_), core::hashDouble(tiltSpeed_)),
                           core::hashDouble(zoomSpeed_));
}

std::string PTZMovement::toString() const {
  return core::RecordText("PTZMovement")
      .add("panSpeed", panSpeed_)
      .add("tiltSpeed", tiltSpeed_)
      .add("zoomSpeed", zoomSpeed_)
      .str();
}

bool PTMovement::operator==(const PTMovement& other) const {
  return core::sameValue(panSpeed_, other.panSpeed_) && core::sameValue(tiltSpeed_, other.tiltSpeed_);
}

// A new field would have to be added here, in the comparison and in the text together.
std::int32_t PTMovement::hashCode() const {
  return core::hashCombine(core::hashDouble(panSpeed_), core::hashDouble(tiltSpeed_));
}

std::string PTMovement::toString() const {
  return core::RecordText("PTMovement").add("panSpeed", panSpeed_).add("tiltSpeed", tiltSpeed_).str();
}

}  // namespace tavo::ptz
