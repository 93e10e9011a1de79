/*
 * Checks the text forms against fixed strings and the clock conversion against localtime_r. The
 * parser supplies the times for the formatters, so the first test covers both directions at once.
 */
#include "db/local_date_time.h"

#include <gtest/gtest.h>

namespace tavo::db {
namespace {

// Each text is parsed, written in both forms, and the stored form is parsed again to show that it
// loses nothing. The nine-digit case shows that digits beyond microseconds are cut off.
TEST(LocalDateTimeTest, StoredAndIsoFormsReadBack) {
  struct Case {
    std::string text;
    std::string stored;
    std::string iso;
  };
  std::vector<Case> cases = {
      {"2022-03-10 12:15:50.123456", "2022-03-10 12:15:50.123456", "2022-03-10T12:15:50.123456"},
      {"2022-03-10T12:15:50", "2022-03-10 12:15:50.000000", "2022-03-10T12:15:50"},
      {"2022-03-10T12:15", "2022-03-10 12:15:00.000000", "2022-03-10T12:15"},
      {"2024-02-29T23:59:59.5", "2024-02-29 23:59:59.500000", "2024-02-29T23:59:59.500"},
      {"1999-12-31 00:00:00.123456789", "1999-12-31 00:00:00.123456", "1999-12-31T00:00:00.123456"},
  };
  for (const auto& c : cases) {
    auto time = parseLocalDateTime(c.text);
    ASSERT_TRUE(time.has_value()) << c.text;
    EXPECT_EQ(formatLocalDateTime(*time), c.stored);
    // A 16-character expectation has no seconds, but the formatter writes them even when zero, so
    // ":00" is added before comparing.
    EXPECT_EQ(formatIsoLocalDateTime(*time), c.iso.size() == 16 ? c.iso + ":00" : c.iso);
    EXPECT_EQ(parseLocalDateTime(formatLocalDateTime(*time)), time);
  }
  EXPECT_EQ(formatFileNameDateTime(*parseLocalDateTime("2025-03-14 09:05:07.9")), "2025-03-14_09-05-07");
}

// Covers missing parts, a day and an hour out of range, a dot without digits, a zone suffix, wrong
// separators and a tenth fraction digit.
TEST(LocalDateTimeTest, RefusesTextThatIsNoDateTime) {
  for (const char* text : {"", "2022-03-10", "2022-02-30 10:00:00", "2022-03-10 24:00:00", "2022-03-10 10:00:00.",
                           "2022-03-10 10:00:00Z", "2022/03/10 10:00:00", "2022-03-10 10:00:00.1234567890"}) {
    EXPECT_FALSE(parseLocalDateTime(text).has_value()) << text;
  }
}

// Compares year, month and hour only, since the two clock readings are taken at slightly different
// moments.
TEST(LocalDateTimeTest, NowFollowsTheServerTimeZone) {
  auto before = std::chrono::system_clock::now();
  auto local = localNow();
  std::time_t seconds = std::chrono::system_clock::to_time_t(before);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  auto days = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day date{days};
  EXPECT_EQ(int(date.year()), fields.tm_year + 1900);
  EXPECT_EQ(unsigned(date.month()), unsigned(fields.tm_mon + 1));
  EXPECT_EQ(std::chrono::hh_mm_ss(local - days).hours().count(), fields.tm_hour);
}

}  // namespace
}  // namespace tavo::db
