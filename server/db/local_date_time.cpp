/*
 * Converts between the system clock, a zoneless time in microseconds and its text forms. The time
 * zone matters only in toLocalDateTime, which asks localtime_r; formatting and parsing work on
 * calendar fields alone. The formatters share split to get those fields, and the parser reads
 * fixed positions through digits before it checks that the fields form a real date and time.
 */
#include "db/local_date_time.h"

#include <cstdio>
#include <ctime>

namespace tavo::db {
namespace {

using std::chrono::microseconds;

struct Fields {
  int year, month, day, hour, minute, second, micros;
};

// Rounding down to the day keeps the clock part from going negative before 1970: one microsecond
// before the epoch gives 1969-12-31 and 23:59:59.999999.
Fields split(LocalDateTime time) {
  auto days = std::chrono::floor<std::chrono::days>(time);
  std::chrono::year_month_day date{days};
  std::chrono::hh_mm_ss<microseconds> clock{time - days};
  return {int(date.year()),
          int(unsigned(date.month())),
          int(unsigned(date.day())),
          int(clock.hours().count()),
          int(clock.minutes().count()),
          int(clock.seconds().count()),
          int(clock.subseconds().count())};
}

// Reads exactly `count` digits, with no sign or blank accepted. On false, `value` may be untouched
// or hold part of the number, so it is usable only after true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time) {
  auto micros = std::chrono::floor<microseconds>(time);
  // localtime_r knows whole seconds only. The part below a second is cut off here by rounding down
  // and added back at the end.
  auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
  std::time_t since = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&since, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  auto date = std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  return LocalDateTime{std::chrono::local_days{date}.time_since_epoch()} + std::chrono::hours{local.tm_hour} +
         std::chrono::minutes{local.tm_min} + std::chrono::seconds{local.tm_sec} + (micros - seconds);
}

LocalDateTime localNow() {
  return toLocalDateTime(std::chrono::system_clock::now());
}

std::string formatLocalDateTime(LocalDateTime time) {
  auto f = split(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.micros);
  return text;
}

std::string formatIsoLocalDateTime(LocalDateTime time) {
  auto f = split(time);
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                             f.minute, f.second);
  // Three digits suffice when the last three are zero: 500000 gives ".500", while 123456 gives
  // ".123456" and 500 gives ".000500".
  if (f.micros % 1000 == 0 && f.micros != 0) {
    std::snprintf(text + length, sizeof text - length, ".%03d", f.micros / 1000);
  } else if (f.micros != 0) {
    std::snprintf(text + length, sizeof text - length, ".%06d", f.micros);
  }
  return text;
}

// Has no colons, which some file systems refuse, and drops the fraction without rounding.
std::string formatFileNameDateTime(LocalDateTime time) {
  auto f = split(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return text;
}

std::optional<LocalDateTime> parseLocalDateTime(std::string_view text) {
  int year, month, day, hour, minute, second = 0;
  // The order matters: the length test stands before the first direct index, so a short text is
  // refused and never read past its end.
  if (!digits(text, 0, 4, year) || text.size() < 16 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || (text[10] != ' ' && text[10] != 'T') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute)) {
    return std::nullopt;
  }
  std::size_t at = 16;
  if (at < text.size()) {
    if (text[at] != ':' || !digits(text, at + 1, 2, second)) return std::nullopt;
    // Moves from 16 to 19, past ":ss".
    at += 3;
  }
  std::int64_t fraction = 0;
  int fractionDigits = 0;
  if (at < text.size()) {
    if (text[at] != '.') return std::nullopt;
    for (++at; at < text.size(); ++at, ++fractionDigits) {
      // Digits seven to nine are checked but cut off, so ".123456789" yields 123456; a tenth digit
      // is refused.
      if (text[at] < '0' || text[at] > '9' || fractionDigits == 9) return std::nullopt;
      if (fractionDigits < 6) fraction = fraction * 10 + (text[at] - '0');
    }
    if (fractionDigits == 0) return std::nullopt;
    // Scales a short fraction to microseconds: ".5" is read as 5 and becomes 500000.
    for (int i = fractionDigits; i < 6; ++i) fraction *= 10;
  }
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                                   std::chrono::day(unsigned(day))};
  // ok() refuses days the month lacks, such as 30 February. A leap second written as 60 is refused
  // too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return LocalDateTime{std::chrono::local_days{date}.time_since_epoch()} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second} + microseconds{fraction};
}

}  // namespace tavo::db
