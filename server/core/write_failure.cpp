/*
 * Turns system error numbers into messages a user can act on, and writes whole files with those
 * messages on failure. The cause is looked up first, then wrapped around the system's own text,
 * and writeWholeFile puts the file name in front.
 */
#include "core/write_failure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavo::core {

std::string writeFailureCause(int systemError, const std::filesystem::path& file) {
  if (systemError == ENOSPC || systemError == EDQUOT) return "The disk is full";
  if (systemError != EFBIG) return {};
  std::string by = file.empty() ? "" : " by " + file.string();
  // The limit is read when the message is built. If it is unlimited or can't be read, the file
  // system is named instead.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return "The file-size limit of " + std::to_string(limit.rlim_cur) + " bytes was reached" + by;
  }
  return "The file system's file-size limit was reached" + by;
}

std::string withWriteFailureCause(int systemError, const std::string& detail, const std::filesystem::path& file) {
  auto cause = writeFailureCause(systemError, file);
  return cause.empty() ? detail : cause + " (" + detail + ")";
}

std::string systemErrorText(int systemError) {
  return withWriteFailureCause(systemError, std::strerror(systemError));
}

void writeWholeFile(const std::filesystem::path& file, std::string_view content) {
  // O_TRUNC empties an existing file here, before the first byte is written.
  int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw std::runtime_error("Could not write " + file.string() + ": " + systemErrorText(errno));
  int error = 0;
  for (std::size_t done = 0; done < content.size();) {
    // One call may accept only part of the data, so the loop resumes at `done`.
    auto count = ::write(descriptor, content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A count of 0 sets no errno and would repeat forever, so it is reported as EIO.
      error = count < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  // Closing can report a delayed write error; an earlier error takes precedence.
  if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlink(file.c_str());
    throw std::runtime_error("Could not write " + file.string() + ": " + systemErrorText(error));
  }
}

}  // namespace tavo::core
