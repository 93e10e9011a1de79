#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::geometry {

// Enumerations of a tracking director's framing choices. They travel as their exact constant names in JSON, in
// request parameters and in stored settings; the fromName functions accept nothing else (no case folding) and
// throw std::invalid_argument.

// The framing size a tracking director aims at; each has a stored target head height.
enum class ShotSize { CLOSE_UP, MEDIUM, WIDE };

// What a tracking director does when it loses its target.
enum class PanicBehaviorType { RETURN_TO_HOME, SLOWLY_STOP_AND_ZOOM_OUT, DO_NOTHING };

// The movement pattern of the automatic-move director.
enum class AutoMoveVariant { RANDOM, PRESET_TRANSITION, DISABLED };

inline constexpr std::array<ShotSize, 3> kShotSizes = {ShotSize::CLOSE_UP, ShotSize::MEDIUM, ShotSize::WIDE};
inline constexpr std::array<PanicBehaviorType, 3> kPanicBehaviorTypes = {
    PanicBehaviorType::RETURN_TO_HOME, PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, PanicBehaviorType::DO_NOTHING};
inline constexpr std::array<AutoMoveVariant, 3> kAutoMoveVariants = {
    AutoMoveVariant::RANDOM, AutoMoveVariant::PRESET_TRANSITION, AutoMoveVariant::DISABLED};

std::string toString(ShotSize value);
std::string toString(PanicBehaviorType value);
std::string toString(AutoMoveVariant value);

ShotSize shotSizeFromName(std::string_view name);
PanicBehaviorType panicBehaviorTypeFromName(std::string_view name);
AutoMoveVariant autoMoveVariantFromName(std::string_view name);

}  // namespace tavo::geometry

namespace tavo::core {

template <>
struct EnumNames<geometry::ShotSize> {
  static constexpr std::string_view kTypeName = "ShotSize";
  static constexpr std::array kValues{std::pair{geometry::ShotSize::CLOSE_UP, std::string_view("CLOSE_UP")},
                                      std::pair{geometry::ShotSize::MEDIUM, std::string_view("MEDIUM")},
                                      std::pair{geometry::ShotSize::WIDE, std::string_view("WIDE")}};
};

template <>
struct EnumNames<geometry::PanicBehaviorType> {
  static constexpr std::string_view kTypeName = "PanicBehaviorType";
  static constexpr std::array kValues{
      std::pair{geometry::PanicBehaviorType::RETURN_TO_HOME, std::string_view("RETURN_TO_HOME")},
      std::pair{geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, std::string_view("SLOWLY_STOP_AND_ZOOM_OUT")},
      std::pair{geometry::PanicBehaviorType::DO_NOTHING, std::string_view("DO_NOTHING")}};
};

template <>
struct EnumNames<geometry::AutoMoveVariant> {
  static constexpr std::string_view kTypeName = "AutoMoveVariant";
  static constexpr std::array kValues{
      std::pair{geometry::AutoMoveVariant::RANDOM, std::string_view("RANDOM")},
      std::pair{geometry::AutoMoveVariant::PRESET_TRANSITION, std::string_view("PRESET_TRANSITION")},
      std::pair{geometry::AutoMoveVariant::DISABLED, std::string_view("DISABLED")}};
};

}  // namespace tavo::core
