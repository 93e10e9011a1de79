/*
 * Checks the Berlin timestamps, the layout of tail entries and the rules for tailing and
 * reporting. Most handler tests publish hand-made records with a fixed time and thread straight
 * into an ErrorReportHandler and read back what a RecordingReporter received. The last test goes
 * through a real core::Logger instead, to show that LogInterceptorStartup connects the handler to
 * the log. Publishing is synchronous, so a test can look at the reports right after the call.
 */
#include "analytics/log_interceptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace tavo::analytics {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Keeps reports in memory in place of the analytics service. It also logs from inside
// captureError(), so every reported error exercises the handler's guard against its own records.
class RecordingReporter final : public ErrorReporter {
 public:
  struct Report {
    ErrorReport error;
    nlohmann::ordered_json properties;
  };

  bool isEnabled() const override { return enabled; }
  void captureError(const ErrorReport& error, nlohmann::ordered_json properties) override {
    // A report that logs must not be tailed or reported again.
    core::Logger("tavo.analytics.test").error("while reporting");
    // Taken only after the logging above: should that record be reported again, the nested call
    // would lock this mutex a second time on the same thread.
    std::lock_guard lock(mutex);
    reports.push_back({error, std::move(properties)});
  }
  // Returns a copy and leaves the reports in place, so a later call sees the earlier ones too.
  std::vector<Report> taken() {
    std::lock_guard lock(mutex);
    return reports;
  }

  std::atomic<bool> enabled{true};
  std::mutex mutex;
  std::vector<Report> reports;
};

// Builds a record at 10:00 UTC on a December day, which is why the expected entries read
// 11:00:00+01:00. The error is passed as a pointer and must outlive the publish() or toTailEntry()
// call.
core::LogRecord record(spdlog::level::level_enum level, std::string_view format, const std::exception* error = nullptr,
                       std::string_view category = "tavo.test") {
  return {.level = level,
          .category = category,
          .format = format,
          .time = sys_days{std::chrono::year{2026} / 12 / 19} + 10h,
          .threadId = 42,
          .error = error};
}

TEST(BerlinTimestamp, FollowsTheEuropeanSummerTimeRule) {
  using std::chrono::March;
  using std::chrono::October;
  using std::chrono::year;
  struct Case {
    std::chrono::system_clock::time_point utc;
    const char* expected;
  };
  // Each clock change is tested on both sides, just before 01:00 UTC and exactly at it, because
  // the switch must happen at that instant.
  const Case cases[] = {
      {sys_days{year{2026} / 1 / 15} + 12h, "2026-01-15T13:00:00+01:00"},
      {sys_days{year{2026} / 7 / 1} + 12h + 30min + 5s + 500ms, "2026-07-01T14:30:05.5+02:00"},
      // Spring forward: 02:00 local becomes 03:00 at 01:00 UTC on the last Sunday of March.
      {sys_days{year{2026} / March / 29} + 59min + 59s + 999ms, "2026-03-29T01:59:59.999+01:00"},
      {sys_days{year{2026} / March / 29} + 1h, "2026-03-29T03:00:00+02:00"},
      // Fall back: 03:00 local becomes 02:00 at 01:00 UTC on the last Sunday of October.
      {sys_days{year{2026} / October / 25} + 59min + 59s, "2026-10-25T02:59:59+02:00"},
      {sys_days{year{2026} / October / 25} + 1h, "2026-10-25T02:00:00+01:00"},
      // The local date may run ahead of the UTC date.
      {sys_days{year{2026} / 12 / 31} + 23h + 120ms, "2027-01-01T00:00:00.12+01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(berlinTimestamp(c.utc), c.expected);
}

TEST(ErrorReportHandler, TailEntryNamesTimeLevelThreadLoggerTemplateAndError) {
  std::invalid_argument failure("bad value");
  EXPECT_EQ(ErrorReportHandler::toTailEntry(record(spdlog::level::warn, "Value %s refused")),
            "2026-12-19T11:00:00+01:00 WARN [t:42] tavo.test - Value %s refused");
  EXPECT_EQ(ErrorReportHandler::toTailEntry(record(spdlog::level::err, "Failed", &failure)),
            "2026-12-19T11:00:00+01:00 ERROR [t:42] tavo.test - Failed | std::invalid_argument: bad value");
  // With an empty category, the blank after the thread id and the one before the dash meet, hence
  // the two spaces.
  EXPECT_EQ(ErrorReportHandler::toTailEntry(record(spdlog::level::info, "Started", nullptr, "")),
            "2026-12-19T11:00:00+01:00 INFO [t:42]  - Started");
}

class ErrorReportHandlerTest : public ::testing::Test {
 protected:
  // Declared before the handler, which holds a reference to it, so it is also destroyed after it.
  RecordingReporter reporter_;
  ErrorReportHandler handler_{reporter_};
};

TEST_F(ErrorReportHandlerTest, WarningsAreOnlyTailedAndAnErrorIsReportedWithTheTailEndingInItself) {
  handler_.publish(record(spdlog::level::warn, "Slow camera %s"));
  EXPECT_TRUE(reporter_.taken().empty());
  handler_.publish(record(spdlog::level::err, "Camera %s lost"));

  auto reports = reporter_.taken();
  ASSERT_EQ(reports.size(), 1u);
  const auto& properties = reports[0].properties;
  EXPECT_EQ(properties["message"], "Camera %s lost");
  EXPECT_EQ(properties["level"], "ERROR");
  // The warning and the error itself: the failing record joins the tail before the tail is copied
  // into the report.
  EXPECT_EQ(properties["logTailSize"], 2);
  EXPECT_EQ(properties["logTail"],
            "2026-12-19T11:00:00+01:00 WARN [t:42] tavo.test - Slow camera %s\n"
            "2026-12-19T11:00:00+01:00 ERROR [t:42] tavo.test - Camera %s lost");
  // Without an attached error the report carries a plain one with the record's message.
  EXPECT_EQ(reports[0].error.type, "std::runtime_error");
  EXPECT_EQ(reports[0].error.message, "Camera %s lost");
  EXPECT_FALSE(reports[0].error.frames.empty());
  // What the reporter logged while reporting stayed out of the tail.
  EXPECT_EQ(handler_.tail().size(), 2u);
}

TEST_F(ErrorReportHandlerTest, KeepsTheLast200EntriesAndReportsFatalRecordsOnlyAsTail) {
  for (int i = 1; i <= 250; ++i) {
    auto format = "record " + std::to_string(i);
    // The one critical record sits among the infos; the check after the loop shows that it caused
    // no report.
    handler_.publish(record(i == 100 ? spdlog::level::critical : spdlog::level::info, format));
  }
  EXPECT_TRUE(reporter_.taken().empty());
  handler_.publish(record(spdlog::level::err, "the error"));
  auto reports = reporter_.taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].properties["logTailSize"], 200);
  auto tail = reports[0].properties["logTail"].get<std::string>();
  // With the error, 251 records were published. The last 200 are numbers 52 to 251, so "record 52"
  // must be the oldest left.
  EXPECT_TRUE(tail.starts_with("2026-12-19T11:00:00+01:00 INFO [t:42] tavo.test - record 52\n")) << tail.substr(0, 80);
}

TEST_F(ErrorReportHandlerTest, WhileDisabledNothingIsKeptOrReported) {
  reporter_.enabled = false;
  handler_.publish(record(spdlog::level::warn, "kept?"));
  handler_.publish(record(spdlog::level::err, "reported?"));
  EXPECT_TRUE(handler_.tail().empty());
  EXPECT_TRUE(reporter_.taken().empty());

  reporter_.enabled = true;
  handler_.publish(record(spdlog::level::err, "now"));
  // A size of 1 shows that the two records published while disabled were not stored for later.
  EXPECT_EQ(reporter_.taken().at(0).properties["logTailSize"], 1);
}

TEST_F(ErrorReportHandlerTest, AtMostTenReportsAMinuteLeaveTheRestAreTailed) {
  // The loop takes far less than a minute, so no slot is freed on the way: 10 of the 15 errors are
  // reported, and all 15 are tailed.
  for (int i = 0; i < 15; ++i) handler_.publish(record(spdlog::level::err, "loop failed"));
  EXPECT_EQ(reporter_.taken().size(), ErrorReportHandler::kReportsPerMinute);
  EXPECT_EQ(handler_.tail().size(), 15u);
}

TEST(LogInterceptorStartup, ReportsWhatALoggerWritesWithItsAttachedError) {
  RecordingReporter reporter;
  // Declared after the reporter, so the handler is detached from the log before the reporter it
  // refers to goes away.
  LogInterceptorStartup interceptor(reporter);
  core::Logger logger("tavo.analytics.interceptor");
  logger.info("Camera %s connected", std::string("cam1"));
  logger.error(std::out_of_range("no such preset"), "Preset %d of %s failed", 7, std::string("cam1"));

  auto reports = reporter.taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error.type, "std::out_of_range");
  EXPECT_EQ(reports[0].error.message, "no such preset");
  // The message is the template with its placeholders; the arguments 7 and "cam1" do not appear in
  // it.
  EXPECT_EQ(reports[0].properties["message"], "Preset %d of %s failed");
  auto tail = interceptor.handler().tail();
  // The info and the error only; the record that the reporter logged meanwhile is missing, through
  // the real log as well.
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_TRUE(tail[0].ends_with("tavo.analytics.interceptor - Camera %s connected")) << tail[0];
  EXPECT_TRUE(tail[1].ends_with(" - Preset %d of %s failed | std::out_of_range: no such preset")) << tail[1];
  // The thread id is a real one here, so just the text in front of it is compared.
  EXPECT_NE(tail[1].find(" ERROR [t:"), std::string::npos);
}

}  // namespace
}  // namespace tavo::analytics
