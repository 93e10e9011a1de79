#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/logging.h"
#include "launcher/platform/system_info.h"

namespace tavo::launcher {

class Config;

struct CleanupResult {
  int deletedFiles = 0;
  int keptFiles = 0;

  bool operator==(const CleanupResult&) const = default;
  // "CleanupResult[deletedFiles=3, keptFiles=30]"
  std::string toString() const;
};

// Bounds the server's rotated logs and start-up database backups in the user-data folder: in each folder the
// 30 newest matching files and every one younger than 30 days stay, the rest go. Run once per launcher run by
// the watcher, before the first start of the server.
class UserDataCleaner {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr int kKeptNewest = 30;
  static constexpr std::chrono::seconds kMaxAge{2'592'000};

  UserDataCleaner(const Config& config, const SystemInfo& system, Clock clock = std::chrono::system_clock::now);

  void clean();
  CleanupResult cleanLogsDirectory();
  CleanupResult cleanDatabaseBackups();
  CleanupResult cleanDirectory(const std::filesystem::path& dir,
                               const std::function<bool(const std::string& fileName)>& nameFilter,
                               const std::string& label);

  static std::optional<std::chrono::system_clock::time_point> safeLastModifiedInstant(
      const std::filesystem::path& path);
  static std::int64_t safeLastModifiedMillis(const std::filesystem::path& path);

 private:
  const Config& config_;
  const SystemInfo& system_;
  Clock clock_;
  core::Logger logger_{"launcher.UserDataCleaner"};
};

}  // namespace tavo::launcher
