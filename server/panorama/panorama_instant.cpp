/*
 * Converts nanosecond UTC instants to ISO-8601 text and back. Formatting splits an instant into
 * day, time of day and fraction. Parsing moves one cursor through the text with two small helpers
 * that advance it only when they match. Range checks wait until the whole text has the right
 * shape.
 */
#include "panorama/panorama_instant.h"

#include <cctype>
#include <cstdio>

namespace tavo::panorama {
namespace {

// Reads exactly `count` digits at `at`, moving it on.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  // Checking the length first keeps the loop inside the text; `at` stays put on failure.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char wanted) {
  // Only the text is upper-cased, so `wanted` must itself be upper case; the cast keeps toupper
  // defined for bytes above 127.
  if (at >= text.size() || std::toupper(static_cast<unsigned char>(text[at])) != wanted) return false;
  ++at;
  return true;
}

}  // namespace

Instant wallClockNow() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string instantText(Instant instant) {
  using namespace std::chrono;
  auto nanos = instant.time_since_epoch();
  // Flooring, not truncating, keeps the fraction non-negative before 1970: -0.25 s becomes second
  // -1 plus 750000000 ns.
  auto seconds = floor<std::chrono::seconds>(nanos);
  auto fraction = (nanos - seconds).count();
  auto day = floor<days>(seconds);
  year_month_day date{sys_days{day}};
  hh_mm_ss<std::chrono::seconds> time{seconds - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string result = text;
  if (fraction != 0) {
    char digitsText[16];
    std::snprintf(digitsText, sizeof digitsText, "%09lld", static_cast<long long>(fraction));
    // Padding to nine digits keeps the place value: 5000000 ns is "005000000", which the loop cuts
    // to "005".
    std::string part = digitsText;
    while (part.size() > 3 && part.compare(part.size() - 3, 3, "000") == 0) part.resize(part.size() - 3);
    result += "." + part;
  }
  return result + "Z";
}

std::optional<Instant> parseInstant(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  auto month = digits(text, at, 2);
  if (!month || !expect(text, at, '-')) return std::nullopt;
  auto day = digits(text, at, 2);
  if (!day || !expect(text, at, 'T')) return std::nullopt;
  auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ':')) return std::nullopt;
  auto minute = digits(text, at, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  long long nanos = 0;
  // A fraction is looked for only after seconds: "09:26Z" passes, "09:26.5Z" does not.
  if (at < text.size() && text[at] == ':') {
    ++at;
    auto read = digits(text, at, 2);
    if (!read) return std::nullopt;
    second = *read;
    if (at < text.size() && text[at] == '.') {
      ++at;
      std::size_t count = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 9) {
        nanos = nanos * 10 + (text[at] - '0');
        ++at;
        ++count;
      }
      if (count == 0) return std::nullopt;
      // Scales to nanoseconds: ".5" reads as 5 and is multiplied by ten eight times, giving
      // 500000000. A tenth digit is left unread and fails the 'Z' check below.
      for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    }
  }
  if (!expect(text, at, 'Z') || at != text.size()) return std::nullopt;
  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years, so 2025-02-29 is refused. Parsed digits cannot be
  // negative, so upper bounds suffice for the time.
  if (!date.ok() || *hour > 23 || *minute > 59 || second > 59) return std::nullopt;
  auto point = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(second);
  return Instant(duration_cast<nanoseconds>(point.time_since_epoch()) + nanoseconds(nanos));
}

}  // namespace tavo::panorama
