/*
 * Keeps the trigger's area and delay within their rules by sending every construction through one
 * constructor. Equality and text follow the record shape in the header.
 */
#include "components/positional_trigger_component_settings.h"

#include "records/settings_clamp.h"

namespace tavo::components {

PositionalTriggerComponentSettings::PositionalTriggerComponentSettings()
    : PositionalTriggerComponentSettings(std::nullopt, 0.0) {}

// A delay of 75 becomes 60 and one of -3 becomes 0.
PositionalTriggerComponentSettings::PositionalTriggerComponentSettings(
    std::optional<geometry::BorderLimits> triggerArea, double delaySeconds)
    : triggerArea_(triggerArea.value_or(geometry::BorderLimits())),
      delaySeconds_(records::clampSetting(delaySeconds, 0.0, kMaxDelaySeconds)) {}

bool PositionalTriggerComponentSettings::hasTriggerArea() const {
  // The same default that stands in for a missing area, so an area given explicitly with these
  // borders also reads as none set.
  const geometry::BorderLimits open;
  // Written as inequalities so that a NaN border counts as set.
  return triggerArea_.rightBorder() != open.rightBorder() || triggerArea_.leftBorder() != open.leftBorder() ||
         triggerArea_.topBorder() != open.topBorder() || triggerArea_.bottomBorder() != open.bottomBorder();
}

// The delay passes through the clamp again, which leaves a value already in range unchanged.
PositionalTriggerComponentSettings PositionalTriggerComponentSettings::withTriggerArea(
    const geometry::BorderLimits& triggerArea) const {
  return PositionalTriggerComponentSettings(triggerArea, delaySeconds_);
}

bool PositionalTriggerComponentSettings::operator==(const PositionalTriggerComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const PositionalTriggerComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::components
