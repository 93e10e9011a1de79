#include "geometry/framing_enums.h"

#include <stdexcept>

namespace tavo::geometry {
namespace {

template <typename Enum, std::size_t N>
Enum fromName(std::string_view name, const std::array<Enum, N>& values, const char* typeName) {
  for (Enum value : values) {
    if (toString(value) == name) return value;
  }
  throw std::invalid_argument(std::string("Unknown ") + typeName + " \"" + std::string(name) + "\"");
}

}  // namespace

std::string toString(ShotSize value) {
  switch (value) {
    case ShotSize::CLOSE_UP:
      return "CLOSE_UP";
    case ShotSize::MEDIUM:
      return "MEDIUM";
    case ShotSize::WIDE:
      return "WIDE";
  }
  return "UNKNOWN";
}

std::string toString(PanicBehaviorType value) {
  switch (value) {
    case PanicBehaviorType::RETURN_TO_HOME:
      return "RETURN_TO_HOME";
    case PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT:
      return "SLOWLY_STOP_AND_ZOOM_OUT";
    case PanicBehaviorType::DO_NOTHING:
      return "DO_NOTHING";
  }
  return "UNKNOWN";
}

std::string toString(AutoMoveVariant value) {
  switch (value) {
    case AutoMoveVariant::RANDOM:
      return "RANDOM";
    case AutoMoveVariant::PRESET_TRANSITION:
      return "PRESET_TRANSITION";
    case AutoMoveVariant::DISABLED:
      return "DISABLED";
  }
  return "UNKNOWN";
}

ShotSize shotSizeFromName(std::string_view name) {
  return fromName(name, kShotSizes, "ShotSize");
}

PanicBehaviorType panicBehaviorTypeFromName(std::string_view name) {
  return fromName(name, kPanicBehaviorTypes, "PanicBehaviorType");
}

AutoMoveVariant autoMoveVariantFromName(std::string_view name) {
  return fromName(name, kAutoMoveVariants, "AutoMoveVariant");
}

}  // namespace tavo::geometry
