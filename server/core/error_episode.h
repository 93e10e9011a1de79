#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging.h"

namespace tavo::core {

// A failure that repeats while its cause lasts (a camera polled every second while it is away). The first
// occurrence is logged at its level (ERROR or WARN); repeats are only counted, with a reminder at the 10th, 100th,
// ... occurrence; when the failure changes or ends, one INFO line says how often it came. A repeat whose text
// differs only in what this one occurrence measured or was sent (comparedText) is the same failure, told with its
// first text. Callable from any thread.
class ErrorEpisode {
 public:
  enum class Level { WARN, ERROR };

  // `prefix` opens every line, exactly as the message is logged without episodes: "PTZF inquiry failed: ".
  ErrorEpisode(Logger logger, std::string prefix, Level level = Level::ERROR)
      : logger_(std::move(logger)), prefix_(std::move(prefix)), level_(level) {}

  // One more failure with this text. Answers the text the episode is told with: this one, or the first of the
  // episode when this is the same failure again.
  std::string failed(const std::string& message);
  // The same for a text that differs at each try by a detail (a request id): repeats are judged by `repeatText`,
  // which the reminder and end lines show; the first line shows `message` whole.
  std::string failed(const std::string& message, const std::string& repeatText);
  // The operation worked again; ends the episode, if any.
  void recovered();
  // How often the current failure came in a row; 0 outside an episode.
  std::int64_t count() const;

  // `text` as two occurrences of one failure compare: measured figures (a number with a unit of time or size:
  // "5001 ms", "2.5 s", "0 bytes") stand as "#", and the query of an address ("http://cam/login?nonce=81f2")
  // is left out.
  static std::string comparedText(std::string_view text);
  // Whether a count is one that a reminder is written at: 1, 10, 100, ...
  static bool isPowerOfTen(std::int64_t value);

 private:
  void endLocked();
  template <typename... Args>
  void report(const char* format, const Args&... args) const {
    if (level_ == Level::WARN) {
      logger_.warn(format, args...);
    } else {
      logger_.error(format, args...);
    }
  }

  const Logger logger_;
  const std::string prefix_;
  const Level level_;
  mutable std::mutex mutex_;
  std::optional<std::string> message_;  // as first told
  std::string repeatShown_;             // what the reminder and end lines show
  std::string compared_;                // comparedText of the first repeat text
  std::int64_t count_ = 0;
};

}  // namespace tavo::core
