// Putting an extracted update in place: every file moves into the server's folder, and a failure part-way puts
// the previous installation back.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "launcher/auto_downloader.h"

namespace tavo::launcher {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBackupPrefix = "next.tavoServer.backup.";

const core::Logger& logger() {
  static const core::Logger instance("launcher.AutoDownloader");
  return instance;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto [folderEnd, pathIt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
}

void moveOrCopyReplace(const fs::path& source, const fs::path& target) {
  logger().info("Moving %s to %s", source.string(), target.string());
  std::error_code error;
  fs::rename(source, target, error);
  if (!error) return;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

// What a merge changed so far, so it can be undone.
class MergeJournal {
 public:
  explicit MergeJournal(const fs::path& backupFolder) : backupFolder_(backupFolder) {}

  void createdFolder(const fs::path& folder) { createdFolders_.push_back(folder); }
  void addedFile(const fs::path& file) { addedFiles_.push_back(file); }
  // Moves the existing target aside before it is replaced.
  void keepOld(const fs::path& target) {
    auto backup = backupFolder_ / std::to_string(replaced_.size());
    fs::rename(target, backup);
    replaced_.emplace_back(target, backup);
  }

  void rollBack() {
    for (const auto& file : addedFiles_) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
      std::error_code error;
      fs::remove(it->first, error);
      fs::rename(it->second, it->first, error);
      if (error) logger().error("Could not put back %s. Cause: %s", it->first.string(), error.message());
    }
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) {
      std::error_code ignored;
      fs::remove(*it, ignored);  // only when empty
    }
  }

 private:
  fs::path backupFolder_;
  std::vector<fs::path> createdFolders_;
  std::vector<fs::path> addedFiles_;
  std::vector<std::pair<fs::path, fs::path>> replaced_;
};

void createFolders(const fs::path& folder, const fs::path& root, MergeJournal& journal) {
  std::vector<fs::path> missing;
  for (auto step = folder; step != root && !fs::exists(step); step = step.parent_path()) missing.push_back(step);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    fs::create_directory(*it);
    journal.createdFolder(*it);
  }
}

}  // namespace

void AutoDownloader::mergeDirectoryContents(const fs::path& fromDir, const fs::path& toDir) {
  if (!fs::is_directory(fromDir)) throw UpdateError("fromDir is not a directory: " + fromDir.string());
  const auto target = fs::absolute(toDir).lexically_normal();
  fs::create_directories(target);
  const auto realTarget = fs::canonical(target);

  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(fromDir)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());

  // A merge that died (power cut, killed launcher) left its backup folder behind, and without its journal the
  // old files in it cannot be put back: they only take room, so the next installation clears them.
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(target)) {
    if (entry.path().filename().string().starts_with(kBackupPrefix) && fs::is_directory(fs::symlink_status(entry))) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& folder : stale) {
    logger().warn("Deleting %s, left behind by an installation that did not finish", folder.string());
    deleteRecursively(folder);
  }

  auto pattern = (target / (std::string(kBackupPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw UpdateError("Cannot create a backup folder in " + target.string());
  const fs::path backupFolder = pattern;
  MergeJournal journal(backupFolder);
  try {
    for (const auto& path : paths) {
      auto relative = path.lexically_relative(fromDir);
      auto destination = (target / relative).lexically_normal();
      // Lexically inside is not enough: a link already in the server's folder must not lead out of it.
      if (!isInside(destination, target) || !isInside(fs::weakly_canonical(destination.parent_path()), realTarget)) {
        throw UpdateError("Blocked path traversal during merge: " + relative.string());
      }
      if (fs::is_directory(fs::symlink_status(path))) {
        createFolders(destination, target, journal);
        continue;
      }
      createFolders(destination.parent_path(), target, journal);
      if (fs::exists(fs::symlink_status(destination))) {
        journal.keepOld(destination);
      } else {
        journal.addedFile(destination);
      }
      moveOrCopyReplace(path, destination);
    }
  } catch (const std::exception& e) {
    journal.rollBack();
    deleteRecursively(backupFolder);
    if (dynamic_cast<const UpdateError*>(&e) != nullptr) throw;
    throw UpdateError(e.what());
  }
  deleteRecursively(backupFolder);
}

void AutoDownloader::deleteRecursively(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return;
  fs::remove_all(path, error);
  if (error) logger().warn("Failed to delete %s. Cause: %s", path.string(), error.message());
}

}  // namespace tavo::launcher
