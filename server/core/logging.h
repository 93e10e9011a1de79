#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <fmt/printf.h>
#include <memory>
#include <string>

namespace tavo::core {

// A named logger of one area ("tavo.core", "tavo.db"): printf-style messages into the server's one log
// (console and the daily file). Cheap to copy; create one per area or class and keep it.
class Logger {
 public:
  explicit Logger(const std::string& category);

  template <typename... Args>
  void trace(const char* format, const Args&... args) const { log(spdlog::level::trace, format, args...); }
  template <typename... Args>
  void debug(const char* format, const Args&... args) const { log(spdlog::level::debug, format, args...); }
  template <typename... Args>
  void info(const char* format, const Args&... args) const { log(spdlog::level::info, format, args...); }
  template <typename... Args>
  void warn(const char* format, const Args&... args) const { log(spdlog::level::warn, format, args...); }
  template <typename... Args>
  void error(const char* format, const Args&... args) const { log(spdlog::level::err, format, args...); }

  bool isEnabled(spdlog::level::level_enum level) const { return logger_->should_log(level); }
  const std::string& category() const { return logger_->name(); }

 private:
  template <typename... Args>
  void log(spdlog::level::level_enum level, const char* format, const Args&... args) const {
    if (!logger_->should_log(level)) return;
    if constexpr (sizeof...(Args) == 0) {
      logger_->log(level, std::string_view(format));
    } else {
      logger_->log(level, std::string_view(fmt::sprintf(format, args...)));
    }
  }

  std::shared_ptr<spdlog::logger> logger_;
};

struct LogSettings {
  std::filesystem::path file = "logs/logs.log";  // empty: console only
  bool console = true;
  bool consoleToStderr = false;  // the launcher keeps stdout for the server's echoed console
  spdlog::level::level_enum level = spdlog::level::info;
  std::uint64_t maxFileBytes = 1000ull * 1024 * 1024;
  int keptFiles = 30;
};

// Points every logger, existing and future, at the console and the rotating file of `settings`.
// Until it is called, messages go to the console only.
void configureLogging(const LogSettings& settings);

// Sends log output into `sink` as well (tests read what was logged through it); nullptr removes it again.
void setExtraLogSink(std::shared_ptr<spdlog::sinks::sink> sink);

// Flushes and closes the file; later messages go to the console only.
void shutdownLogging();

// The layout every sink uses: "2026-12-18 18:20:07,123 [4711] INFO  [tavo.core] (main) message".
std::unique_ptr<spdlog::formatter> makeLogFormatter();

// Names the calling thread as the log shows it (blanks become '-', at most 15 characters on Linux).
void setCurrentThreadName(const std::string& name);
std::string currentThreadName();

}  // namespace tavo::core
