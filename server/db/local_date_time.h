#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::db {

// A date and time of day without time zone, to the microsecond: what the `created` and `updated` columns hold.
using LocalDateTime = std::chrono::local_time<std::chrono::microseconds>;

// Where the stored times come from; tests hand in a fixed one.
using LocalClock = std::function<LocalDateTime()>;

// The server clock's current date and time in the server's time zone.
LocalDateTime localNow();
LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time);

// Stored form, fixed width so that text order is time order: "2022-03-10 12:15:50.123456".
std::string formatLocalDateTime(LocalDateTime time);
// Reads the stored form and ISO-8601 ("2022-03-10T12:15:50", with 0 to 9 fraction digits); nullopt otherwise.
std::optional<LocalDateTime> parseLocalDateTime(std::string_view text);
// ISO-8601 for JSON: "2022-03-10T12:15:50", with ".123" or ".123456" only when the fraction is not zero.
std::string formatIsoLocalDateTime(LocalDateTime time);
// File-name form "2025-03-14_09-05-07".
std::string formatFileNameDateTime(LocalDateTime time);

}  // namespace tavo::db
