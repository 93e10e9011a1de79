/*
 * Turns log records into analytics reports. publish() runs on the logging thread, drops the
 * records that reporting itself causes, and hands the rest to publishToAnalytics() while the
 * reporter is enabled. There a record becomes one line of a bounded tail; an ERROR record that
 * gets a slot from takeReportSlot() is also sent, with the tail, its error and the current stack.
 * The tail and the report times share mutex_, which is released before the reporter is called.
 */
#include "analytics/log_interceptor.h"

#include <fmt/format.h>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "analytics/posthog_client.h"

namespace tavo::analytics {
namespace {

// Set while this thread is inside publish(). A record that the reporter logs comes back on the
// same thread and would otherwise recurse without end.
thread_local bool tInsidePublish = false;

constexpr std::string_view levelName(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "FATAL";
    default: return "UNKNOWN";
  }
}

// typeid on the reference yields the object's own type, such as std::invalid_argument, not
// std::exception.
std::string errorText(const std::exception& error) {
  return boost::core::demangle(typeid(error).name()) + ": " + error.what();
}

std::vector<std::string> currentFrames() {
  std::vector<std::string> frames;
  for (const auto& frame : boost::stacktrace::stacktrace(2, 64)) {
    auto name = frame.name();
    frames.push_back(name.empty() ? fmt::format("{}", frame.address()) : name);
  }
  return frames;
}

}  // namespace

std::string berlinTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto utc = time_point_cast<milliseconds>(time);
  year_month_day utcDay{floor<days>(utc)};
  // Summer time from 01:00 UTC on the last Sunday of March to 01:00 UTC on the last Sunday of October.
  auto summerStart = sys_days{utcDay.year() / March / Sunday[last]} + hours(1);
  auto summerEnd = sys_days{utcDay.year() / October / Sunday[last]} + hours(1);
  // The start belongs to summer and the end to winter: 2026-03-29 01:00 UTC gets two hours and
  // reads 03:00.
  auto offset = utc >= summerStart && utc < summerEnd ? hours(2) : hours(1);
  auto local = utc + offset;
  auto localDay = floor<days>(local);
  year_month_day date{localDay};
  hh_mm_ss clock{local - localDay};
  std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (auto millis = clock.subseconds().count(); millis != 0) {
    // Padded to three digits first, so 5 ms stays "005" and 120 ms becomes "12". As millis is not
    // zero, the loop stops at a digit.
    auto fraction = fmt::format("{:03d}", millis);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + fmt::format("+{:02d}:00", offset.count());
}

std::string ErrorReportHandler::toTailEntry(const core::LogRecord& record) {
  std::string entry = berlinTimestamp(record.time);
  entry += ' ';
  entry += levelName(record.level);
  entry += fmt::format(" [t:{}] ", record.threadId);
  entry += record.category;
  entry += " - ";
  entry += record.format;
  if (record.error) entry += " | " + errorText(*record.error);
  return entry;
}

void ErrorReportHandler::publish(const core::LogRecord& record) noexcept {
  if (tInsidePublish || PostHogClient::onAnalyticsThread()) return;
  tInsidePublish = true;
  try {
    if (reporter_.isEnabled()) publishToAnalytics(record);
  } catch (...) {
    // Logging never fails because of a report.
  }
  // Reached after a caught exception too; with the flag left set, this thread's later records
  // would all be dropped.
  tInsidePublish = false;
}

void ErrorReportHandler::publishToAnalytics(const core::LogRecord& record) {
  auto entry = toTailEntry(record);
  bool report = record.level == spdlog::level::err;
  nlohmann::ordered_json properties;
  {
    core::MutexLock lock(mutex_);
    tail_.push_back(std::move(entry));
    while (tail_.size() > kTailSize) tail_.pop_front();
    // The level is tested first, so a record that is not ERROR uses up no slot.
    if (!report || !takeReportSlot(std::chrono::steady_clock::now())) return;
    std::string joined;
    for (const auto& line : tail_) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    properties["message"] = std::string(record.format);
    properties["level"] = std::string(levelName(record.level));
    properties["logTailSize"] = tail_.size();
    properties["logTail"] = std::move(joined);
  }
  ErrorReport error;
  if (record.error) {
    error.type = boost::core::demangle(typeid(*record.error).name());
    error.message = record.error->what();
  } else {
    error.type = "std::runtime_error";
    error.message = std::string(record.format);
  }
  // The stack of the logging call, not of the place where the error was thrown.
  error.frames = currentFrames();
  reporter_.captureError(error, std::move(properties));
}

// A sliding window, not a fixed minute: after ten reports at second 0, the next slot is free at
// second 60. Refused records are not noted, so a steady stream of errors does not prolong the
// wait.
bool ErrorReportHandler::takeReportSlot(std::chrono::steady_clock::time_point now) {
  while (!reports_.empty() && now - reports_.front() >= std::chrono::minutes(1)) reports_.pop_front();
  if (reports_.size() >= kReportsPerMinute) return false;
  reports_.push_back(now);
  return true;
}

std::vector<std::string> ErrorReportHandler::tail() const {
  core::MutexLock lock(mutex_);
  return {tail_.begin(), tail_.end()};
}

LogInterceptorStartup::LogInterceptorStartup(ErrorReporter& reporter)
    : handler_(std::make_shared<ErrorReportHandler>(reporter)) {
  core::addLogHandler(handler_);
}

LogInterceptorStartup::~LogInterceptorStartup() {
  core::removeLogHandler(handler_);
}

}  // namespace tavo::analytics
