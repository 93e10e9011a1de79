/*
 * Implements value comparison, hashing and text for the focus types, with an absent focus allowed
 * throughout. FocusUpdate combines its focus with the time of the report and leaves the comparison
 * of the focus to sameFocus().
 */
#include "ptz/focus.h"

#include <cmath>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::ptz {

std::string toString(FocusTrackMode mode) {
  return std::string(core::enumName(mode, "?"));
}

std::optional<FocusTrackMode> focusTrackModeFromName(std::string_view name) {
  return core::enumFromName<FocusTrackMode>(name);
}

std::optional<FocusState> PositionalAutoFocus::toFocusState() const {
  return StaticAutoFocusState{x(), y(), FocusTrackMode::GLOBAL};
}

bool PositionalAutoFocus::isCloseTo(const PositionalAutoFocus& other, double tolerance) const {
  return std::abs(x() - other.x()) <= tolerance && std::abs(y() - other.y()) <= tolerance;
}

bool sameFocus(const Focus* a, const Focus* b) {
  // With a pointer missing, the two are equal just when both are missing; past this line both can
  // be dereferenced.
  if (!a || !b) return !a && !b;
  // The same object needs no comparison by value.
  return a == b || a->equals(*b);
}

bool FocusUpdate::operator==(const FocusUpdate& other) const {
  return updatedAt_ == other.updatedAt_ && sameFocus(focus_.get(), other.focus_.get());
}

std::int32_t FocusUpdate::hashCode() const {
  // An absent focus hashes as 0. Equal updates get equal hashes as long as each Focus kind keeps
  // its hashCode() in line with equals().
  return core::hashCombine(focus_ ? focus_->hashCode() : 0, core::hashLong(updatedAt_));
}

std::string FocusUpdate::toString() const {
  return core::RecordText("FocusUpdate")
      .add("focus", focus_ ? focus_->toString() : std::string("null"))
      .add("updatedAt", updatedAt_)
      .str();
}

}  // namespace tavo::ptz
