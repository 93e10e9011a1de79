#include "launcher/user_data_cleaner.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "launcher/file_helper.h"

namespace tavo::launcher {
namespace fs = std::filesystem;

std::string CleanupResult::toString() const {
  return "CleanupResult[deletedFiles=" + std::to_string(deletedFiles) + ", keptFiles=" + std::to_string(keptFiles) +
         "]";
}

UserDataCleaner::UserDataCleaner(const Config& config, const SystemInfo& system, Clock clock)
    : config_(config), system_(system), clock_(std::move(clock)) {}

void UserDataCleaner::clean() {
  logger_.info("Logs cleaned up: %s", cleanLogsDirectory().toString());
  logger_.info("Database backups cleaned up: %s", cleanDatabaseBackups().toString());
}

CleanupResult UserDataCleaner::cleanLogsDirectory() {
  auto folder = FileHelper::getLogFileDirectory(system_, &config_);
  if (!folder) return {};
  return cleanDirectory(
      *folder, [](const std::string& name) { return name.starts_with("logs"); }, "logs");
}

CleanupResult UserDataCleaner::cleanDatabaseBackups() {
  auto folder = FileHelper::getUserDataDirectory(system_, &config_);
  if (!folder) return {};
  return cleanDirectory(
      *folder, [](const std::string& name) { return name.starts_with("db") && lowerAscii(name).ends_with(".zip"); },
      "dbBackups");
}

std::optional<std::chrono::system_clock::time_point> UserDataCleaner::safeLastModifiedInstant(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

std::int64_t UserDataCleaner::safeLastModifiedMillis(const fs::path& path) {
  auto instant = safeLastModifiedInstant(path);
  if (!instant) return std::numeric_limits<std::int64_t>::max();
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant->time_since_epoch()).count();
}

CleanupResult UserDataCleaner::cleanDirectory(const fs::path& dir,
                                              const std::function<bool(const std::string&)>& nameFilter,
                                              const std::string& label) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return {};
  auto cutoff = clock_() - kMaxAge;

  std::vector<fs::path> candidates;
  try {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::error_code typeError;
      if (fs::is_regular_file(entry.path(), typeError) && nameFilter(entry.path().filename().string())) {
        candidates.push_back(entry.path());
      }
    }
  } catch (const fs::filesystem_error& e) {
    logger_.warn("Failed to list directory for cleanup: %s (%s). Cause: %s", dir.string(), label, e.what());
    return {};
  }

  std::vector<std::pair<std::int64_t, std::size_t>> byAge;
  for (std::size_t i = 0; i < candidates.size(); ++i) byAge.emplace_back(safeLastModifiedMillis(candidates[i]), i);
  std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<bool> newest(candidates.size(), false);
  for (std::size_t i = 0; i < byAge.size() && i < static_cast<std::size_t>(kKeptNewest); ++i) {
    newest[byAge[i].second] = true;
  }

  CleanupResult result;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto modified = safeLastModifiedInstant(candidates[i]);
    bool recent = !modified || *modified >= cutoff;
    if (recent || newest[i]) {
      ++result.keptFiles;
      continue;
    }
    std::error_code removeError;
    fs::remove(candidates[i], removeError);
    if (removeError) {
      logger_.warn("Failed to delete old file: %s (%s). Cause: %s", candidates[i].string(), label,
                   removeError.message());
      ++result.keptFiles;
    } else {
      ++result.deletedFiles;
    }
  }
  return result;
}

}  // namespace tavo::launcher
