#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "analytics/error_reporter.h"
#include "core/logging.h"

namespace tavo::analytics {

// The record's time in Berlin's local time (summer time by the EU rule), "2026-03-29T03:00:00.5+02:00": the
// fraction only when not zero, without trailing zeros.
std::string berlinTimestamp(std::chrono::system_clock::time_point time);

// Reports every error record of the log to analytics with the lines that led up to it. While analytics is
// enabled it keeps the last 200 records as a tail; an ERROR record is reported with that tail, at most 10 reports
// a minute (a failing loop would otherwise post a full tail per record; the others are only tailed). Records of
// the analytics thread, and records logged while a report is built, are neither tailed nor reported.
class ErrorReportHandler final : public core::LogHandler {
 public:
  static constexpr std::size_t kTailSize = 200;
  static constexpr std::size_t kReportsPerMinute = 10;

  explicit ErrorReportHandler(ErrorReporter& reporter) : reporter_(reporter) {}

  // core::LogHandler
  void publish(const core::LogRecord& record) noexcept override;

  // "<time> <LEVEL> [t:<thread id>] <category> - <template>" and " | <type>: <message>" for an attached error.
  static std::string toTailEntry(const core::LogRecord& record);
  std::vector<std::string> tail() const;

 private:
  void publishToAnalytics(const core::LogRecord& record);
  bool takeReportSlot(std::chrono::steady_clock::time_point now) TAVO_REQUIRES(mutex_);

  ErrorReporter& reporter_;
  mutable core::Mutex mutex_;
  std::deque<std::string> tail_ TAVO_GUARDED_BY(mutex_);  // oldest first
  std::deque<std::chrono::steady_clock::time_point> reports_ TAVO_GUARDED_BY(mutex_);  // the last minute's
};

// Attaches one ErrorReportHandler to the log for the life of the object (the server's: the whole run).
class LogInterceptorStartup {
 public:
  explicit LogInterceptorStartup(ErrorReporter& reporter);
  ~LogInterceptorStartup();

  LogInterceptorStartup(const LogInterceptorStartup&) = delete;
  LogInterceptorStartup& operator=(const LogInterceptorStartup&) = delete;

  ErrorReportHandler& handler() { return *handler_; }

 private:
  std::shared_ptr<ErrorReportHandler> handler_;
};

}  // namespace tavo::analytics
