#include "core/rotating_file_sink.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/write_failure.h"

namespace tavo::core {

namespace fs = std::filesystem;

DailyRotatingFileSink::DailyRotatingFileSink(fs::path file, int keptFiles, std::uint64_t maxFileBytes, Clock clock)
    : keptFiles_(keptFiles), maxFileBytes_(maxFileBytes), clock_(std::move(clock)) {
  std::error_code ec;
  // The note of a file that cannot be written names it wherever the reader stands.
  path_ = fs::absolute(file, ec);
  if (ec) path_ = std::move(file);
  // The folder's own failure says why (a read-only disk, no permission); opening the file would only say that
  // there is no such folder.
  if (path_.has_parent_path() && !fs::create_directories(path_.parent_path(), ec) && ec) {
    throw spdlog::spdlog_ex("Cannot create the log folder " + path_.parent_path().string() + ": " + ec.message());
  }
  // A file left by an earlier run belongs to the day it was last written.
  if (fs::exists(path_, ec)) {
    auto written = fs::last_write_time(path_, ec);
    if (!ec) {
      auto system = std::chrono::file_clock::to_sys(written);
      currentDay_ = dayOf(system);
    }
  }
  if (currentDay_.empty()) currentDay_ = dayOf(clock_());
  open();
}

DailyRotatingFileSink::~DailyRotatingFileSink() {
  if (file_) std::fclose(file_);
}

std::string DailyRotatingFileSink::dayOf(std::chrono::system_clock::time_point time) const {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

void DailyRotatingFileSink::open() {
  file_ = std::fopen(path_.c_str(), "ab");
  if (!file_) throw spdlog::spdlog_ex("Cannot open log file " + path_.string(), errno);
  std::error_code ec;
  size_ = fs::exists(path_, ec) ? fs::file_size(path_, ec) : 0;
  // A last line cut short (a full disk or a file-size limit in an earlier run) ends here, so that the first line of
  // this run starts a line of its own.
  if (size_ > 0) {
    std::ifstream written(path_, std::ios::binary);
    char last = '\n';
    if (written.seekg(-1, std::ios::end)) written.get(last);
    if (last != '\n' && std::fputc('\n', file_) != EOF) ++size_;
  }
}

void DailyRotatingFileSink::rotate(const std::string& suffix) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  fs::path target = path_.string() + "." + suffix;
  for (int n = 1; fs::exists(target, ec); ++n) target = path_.string() + "." + suffix + "." + std::to_string(n);
  fs::rename(path_, target, ec);
  removeOldFiles();
  open();
}

void DailyRotatingFileSink::removeOldFiles() {
  std::error_code ec;
  fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  std::string prefix = path_.filename().string() + ".";
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) old.push_back(entry.path());
  }
  if (static_cast<int>(old.size()) <= keptFiles_) return;
  // Suffixes are dates, so name order is age order; ".N" continuations sort after their day.
  std::sort(old.begin(), old.end(), [](const fs::path& a, const fs::path& b) {
    auto key = [](const fs::path& p) {
      auto name = p.filename().string();
      return name;
    };
    return key(a) < key(b);
  });
  for (std::size_t i = 0; i + keptFiles_ < old.size(); ++i) fs::remove(old[i], ec);
}

void DailyRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  std::string today = dayOf(msg.time);
  if (today != currentDay_) {
    rotate(currentDay_);
    currentDay_ = today;
  } else if (size_ >= maxFileBytes_) {
    rotate(currentDay_);
  }
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  if (!file_) return;
  if (std::fwrite(formatted.data(), 1, formatted.size(), file_) != formatted.size()) noteFailure();
  size_ += formatted.size();
}

void DailyRotatingFileSink::flush_() {
  if (!file_) return;
  // Only a flush says that the lines reached the file: the stream takes a line into its buffer without a word.
  if (std::fflush(file_) == 0) {
    failing_ = false;
  } else {
    noteFailure();
  }
}

// The log cannot log its own failure; going quiet without a word would leave the reader of the file guessing.
void DailyRotatingFileSink::noteFailure() {
  int error = errno;
  std::clearerr(file_);
  if (failing_) return;
  failing_ = true;
  std::fprintf(stderr, "Cannot write the log file %s: %s; the console still gets every line\n", path_.c_str(),
               systemErrorText(error).c_str());
}

}  // namespace tavo::core
