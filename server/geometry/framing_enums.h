#pragma once

#include <array>
#include <string>
#include <string_view>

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
