#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::panorama {

// A wall-clock instant in UTC, to the nanosecond.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

Instant wallClockNow();

// ISO-8601 in UTC with 0, 3, 6 or 9 fraction digits: "2025-03-14T09:26:53.589Z".
std::string instantText(Instant instant);
// The same form back, letters in any case, seconds and fraction (1 to 9 digits) optional, every field within
// its range; none for anything else.
std::optional<Instant> parseInstant(std::string_view text);

}  // namespace tavo::panorama
