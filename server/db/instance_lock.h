#pragma once

#include <filesystem>

namespace tavo::db {

// Keeps a second server off a database file that a running one uses: an exclusive lock on a file beside the
// database, held for as long as the database is open and dropped by the system when the process ends.
class InstanceLock {
 public:
  // Locks "<databaseFile>.lock". Throws StorageError (code 7) when another holder has it, DatabaseAccessError
  // when the lock file can neither be created nor opened.
  static InstanceLock acquire(const std::filesystem::path& databaseFile);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Unlocks. The file stays: removing it could let two servers lock two different files of the same name.
  ~InstanceLock();

  // Unlocks and, if this lock made its file, removes it while still holding it: for a start that gives up, so
  // that it leaves nothing beside a file it did not open. A file that was there before stays.
  void removeIfCreated();

 private:
  InstanceLock(int descriptor, std::filesystem::path createdFile)
      : descriptor_(descriptor), createdFile_(std::move(createdFile)) {}
  int descriptor_ = -1;
  std::filesystem::path createdFile_;  // empty unless this lock created its file
};

}  // namespace tavo::db
