#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/logging.h"
#include "launcher/platform/system_info.h"

namespace tavo::launcher {

class DownloadTask;
class UiBridge;

// An installation that did not happen; the message is what the user is shown.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the installation reports its steps and learns of a cancel.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  // A negative progress is indeterminate; an empty message leaves the shown one.
  virtual void onProgress(const std::optional<std::string>& message, double progress) = 0;
  virtual bool isCancelled() const = 0;
};

struct DownloadOptions {
  std::filesystem::path keyFile;  // RSA-3072 public key, PEM or DER
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds silenceTimeout{60'000};
  std::filesystem::path stagingRoot = std::filesystem::temp_directory_path();
};

// Downloads a signed update archive into the server's folder, checks its signature, extracts it into a private
// staging folder and merges it into the server's folder. The server is stopped meanwhile (it runs as the action of
// a restart). Whatever fails, the server's folder is afterwards the old installation or the new one.
class AutoDownloader {
 public:
  AutoDownloader(const SystemInfo& system, DownloadOptions options);

  // The installation as a task, not started; `system` must outlive it.
  static std::shared_ptr<DownloadTask> createDownloadTask(UiBridge& bridge, const SystemInfo& system,
                                                          DownloadOptions options, std::string downloadUrl,
                                                          std::string signatureBase64);

  // Throws UpdateError with the message for the user.
  void downloadNewVersion(const std::string& downloadUrl, const std::string& signatureBase64,
                          ProgressListener& listener);

  // Extracts `zipFile` into a new staging folder below `stagingRoot`, then merges it into `targetDir`.
  static void extractZipSafely(const std::filesystem::path& zipFile, const std::filesystem::path& targetDir,
                               const std::filesystem::path& stagingRoot);
  // Moves every file of `fromDir` into `toDir`; on a failure every replaced file is put back and every added one
  // removed before the failure is passed on.
  static void mergeDirectoryContents(const std::filesystem::path& fromDir, const std::filesystem::path& toDir);
  // Never fails; what cannot be deleted is logged.
  static void deleteRecursively(const std::filesystem::path& path);

 private:
  void downloadFile(ProgressListener& listener, const std::string& url, const std::filesystem::path& target);

  const SystemInfo& system_;
  DownloadOptions options_;
};

}  // namespace tavo::launcher
