#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

namespace tavo::core {

// The log file: at the first message of a new day the current file is renamed to "<name>.yyyy-MM-dd" (the day it
// was written on) and a new one begun; only the newest `keptFiles` old files stay. A file that reaches
// `maxFileBytes` within one day continues in "<name>.yyyy-MM-dd.1", ".2", ... so no single file grows past it.
//
// A write that fails (a full disk, a file-size limit) is said once on stderr, where the console has every line.
//
// The log's fan-out holds its lock around every call it makes here, so the sink takes no lock of its own.
class DailyRotatingFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  DailyRotatingFileSink(std::filesystem::path file, int keptFiles, std::uint64_t maxFileBytes,
                        Clock clock = std::chrono::system_clock::now);
  ~DailyRotatingFileSink() override;

  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void rotate(const std::string& suffix);
  void removeOldFiles();
  std::string dayOf(std::chrono::system_clock::time_point time) const;
  void noteFailure();

  std::filesystem::path path_;
  int keptFiles_;
  std::uint64_t maxFileBytes_;
  Clock clock_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::string currentDay_;
  bool failing_ = false;  // a write failed and was reported; the next flush that succeeds ends it
};

}  // namespace tavo::core
