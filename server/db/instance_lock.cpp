/*
 * Holds a database for one server through an exclusive flock on a neighbouring file, tied to a
 * descriptor that one InstanceLock object owns. acquire opens or creates the file, locks it
 * without waiting and then writes the process id into it. Moving hands the descriptor on and
 * leaves -1 behind, so it is closed once. The created file's path travels with it, since
 * removeIfCreated needs it to decide whether the file may go.
 */
#include "db/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "db/storage_error.h"

namespace tavo::db {

InstanceLock InstanceLock::acquire(const std::filesystem::path& databaseFile) {
  auto lockFile = std::filesystem::path(databaseFile) += ".lock";
  // O_EXCL makes this open succeed only if the file did not exist, so `created` is decided by the
  // same step that makes the file.
  int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool created = descriptor >= 0;
  if (!created) descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  bool writable = descriptor >= 0;
  // flock needs no write access, so a lock file that this user may only read still serves; the
  // process id is then not written.
  if (!writable) descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw DatabaseAccessError("Cannot create the lock file " + lockFile.string() + ": " + std::strerror(errno) +
                              " (no write permission for the database folder?)");
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, which both the choice and the message below depend on.
    int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) {
      throw StorageError(
          "Database may be already in use: " + databaseFile.string() + " is held by another running server",
          StorageError::kInUse);
    }
    throw StorageError("Cannot lock " + lockFile.string() + ": " + std::strerror(error), StorageError::kOther);
  }
  // Done after locking, so a refused start leaves the holder's id in place. A failed write is
  // ignored, as the lock does not depend on the content.
  if (writable) {
    // The holder's process id, for whoever looks at a running server's files.
    auto pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(descriptor, 0) == 0) {
      [[maybe_unused]] auto written = ::write(descriptor, pid.data(), pid.size());
    }
  }
  return InstanceLock(descriptor, created ? lockFile : std::filesystem::path());
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), createdFile_(std::move(other.createdFile_)) {
  other.createdFile_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Releases the lock this object held before it takes over the other's.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    createdFile_ = std::move(other.createdFile_);
    other.createdFile_.clear();
  }
  return *this;
}

void InstanceLock::removeIfCreated() {
  // A moved-from object and a second call end here.
  if (descriptor_ < 0) return;
  if (!createdFile_.empty()) ::unlink(createdFile_.c_str());
  ::close(std::exchange(descriptor_, -1));
}

InstanceLock::~InstanceLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace tavo::db
