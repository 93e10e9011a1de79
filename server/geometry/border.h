#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "geometry/border_limits.h"

namespace tavo::geometry {

// One side of BorderLimits. Travels as its exact constant name in request paths and log lines.
enum class Border { LEFT, RIGHT, TOP, BOTTOM };

inline constexpr std::array<Border, 4> kBorders = {Border::LEFT, Border::RIGHT, Border::TOP, Border::BOTTOM};

std::string toString(Border border);
// The border of exactly that name ("LEFT"; no case folding), or none.
std::optional<Border> borderFromName(std::string_view name);

// A copy of `limits` with only that side set to `value`; throws std::invalid_argument as BorderLimits does when
// the sides then cross.
BorderLimits withBorder(const BorderLimits& limits, Border border, double value);

}  // namespace tavo::geometry

namespace tavo::core {

template <>
struct EnumNames<geometry::Border> {
  static constexpr std::string_view kTypeName = "Border";
  static constexpr std::array kValues{std::pair{geometry::Border::LEFT, std::string_view("LEFT")},
                                      std::pair{geometry::Border::RIGHT, std::string_view("RIGHT")},
                                      std::pair{geometry::Border::TOP, std::string_view("TOP")},
                                      std::pair{geometry::Border::BOTTOM, std::string_view("BOTTOM")}};
};

}  // namespace tavo::core
