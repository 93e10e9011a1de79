/*
 * Converts the framing enumerations to and from their exact names, using the EnumNames tables
 * declared with them.
 */
#include "geometry/framing_enums.h"

#include <stdexcept>

namespace tavo::geometry {
namespace {

// Shared by the three public parsers. The message names the type and quotes the input: "wide"
// gives Unknown ShotSize "wide".
template <core::NamedEnum Enum>
Enum fromName(std::string_view name) {
  if (auto value = core::enumFromName<Enum>(name)) return *value;
  throw std::invalid_argument("Unknown " + std::string(core::EnumNames<Enum>::kTypeName) + " \"" + std::string(name) +
                              "\"");
}

}  // namespace

// UNKNOWN is in none of the name tables, so the parsers reject it.
std::string toString(ShotSize value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

std::string toString(PanicBehaviorType value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

std::string toString(AutoMoveVariant value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

ShotSize shotSizeFromName(std::string_view name) {
  return fromName<ShotSize>(name);
}

PanicBehaviorType panicBehaviorTypeFromName(std::string_view name) {
  return fromName<PanicBehaviorType>(name);
}

AutoMoveVariant autoMoveVariantFromName(std::string_view name) {
  return fromName<AutoMoveVariant>(name);
}

}  // namespace tavo::geometry
