#include "core/write_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/file_size_limit.h"

namespace tavo::core {
namespace {

// The causes a user can remedy are named; every other error keeps the system's own text alone.
TEST(WriteFailureTest, AFullDiskAndAFileSizeLimitAreNamed) {
  struct Case {
    int error;
    std::filesystem::path file;
    std::string withLimit;     // under a limit of 4096 bytes
    std::string withoutLimit;  // the limit is the file system's
  };
  const Case cases[] = {
      {ENOSPC, {}, "The disk is full (detail)", "The disk is full (detail)"},
      {EDQUOT, "/data/a.db", "The disk is full (detail)", "The disk is full (detail)"},
      {EFBIG,
       {},
       "The file-size limit of 4096 bytes was reached (detail)",
       "The file system's file-size limit was reached (detail)"},
      {EFBIG, "/data/a.db-wal", "The file-size limit of 4096 bytes was reached by /data/a.db-wal (detail)",
       "The file system's file-size limit was reached by /data/a.db-wal (detail)"},
      {EIO, {}, "detail", "detail"},
      {0, "/data/a.db", "detail", "detail"},
  };
  rlimit hard{};
  ::getrlimit(RLIMIT_FSIZE, &hard);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    {
      tavo::testing::FileSizeLimit limit(4096);  // only read while it holds
      EXPECT_EQ(withWriteFailureCause(c.error, "detail", c.file), c.withLimit);
    }
    if (hard.rlim_max != RLIM_INFINITY) continue;  // a container's limit that this process cannot lift
    tavo::testing::FileSizeLimit none(RLIM_INFINITY);
    EXPECT_EQ(withWriteFailureCause(c.error, "detail", c.file), c.withoutLimit);
  }
}

}  // namespace
}  // namespace tavo::core
