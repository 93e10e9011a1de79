#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"

namespace tavo::core {

// A failure that repeats while its cause lasts (a camera polled every second while it is away). The first
// occurrence is logged at its level (ERROR or WARN); identical repeats are only counted, with a reminder at the 10th,
// 100th, ... occurrence; when the failure changes or ends, one INFO line says how often it came. Callable from any
// thread.
class ErrorEpisode {
 public:
  enum class Level { WARN, ERROR };

  // `prefix` opens every line, exactly as the message is logged without episodes: "PTZF inquiry failed: ".
  ErrorEpisode(Logger logger, std::string prefix, Level level = Level::ERROR)
      : logger_(std::move(logger)), prefix_(std::move(prefix)), level_(level) {}

  // One more failure with this text.
  void failed(const std::string& message);
  // The same for a text that differs at each try by a detail (a request id): repeats are judged by `repeatText`,
  // which the reminder and end lines show; the first line shows `message` whole.
  void failed(const std::string& message, const std::string& repeatText);
  // The operation worked again; ends the episode, if any.
  void recovered();
  // How often the current failure came in a row; 0 outside an episode.
  std::int64_t count() const;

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
  std::optional<std::string> message_;
  std::int64_t count_ = 0;
};

}  // namespace tavo::core
