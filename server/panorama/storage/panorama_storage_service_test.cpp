/*
 * Runs the image store against a real folder below the system's temporary directory. The tests
 * follow an image's life: building its paths, writing and publishing it, finding the newest,
 * reading it back and cleaning up. Refused input is checked by exception type and, in most places,
 * by the exact message. Each test gets an empty folder of its own from the fixture, so none relies
 * on files left by another.
 */
#include "panorama/storage/panorama_storage_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "devices/testing/log_capture.h"
#include "testing/file_size_limit.h"

namespace tavo::panorama {
namespace {
namespace fs = std::filesystem;

class PanoramaStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps tests running side by side apart.
    folder = fs::temp_directory_path() /
             ("panorama-storage-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // Dereferences without a check, so the literal must be a valid instant.
  static Instant at(const char* text) { return *parseInstant(text); }

  fs::path folder;
};

TEST_F(PanoramaStorageTest, PathsLieBelowRecordingsPanoramaOfTheUserFolder) {
  // Passing the folder in quotes also covers the constructor's unquoting.
  PanoramaStorageService storage('"' + folder.string() + '"');
  EXPECT_EQ(storage.root(), folder / "recordings" / "panorama");
  EXPECT_EQ(storage.directory(3, 17), storage.root() / "3" / "17");
  EXPECT_EQ(storage.temporaryPath(3, 17, "4f1c-aa"), storage.root() / "3" / "17" / ".4f1c-aa.tmp.jpg");
  // One ID for each refusal: empty, a separator, a dot, and the parent folder.
  for (const char* id : {"", "a/b", "a.b", ".."}) {
    try {
      storage.temporaryPath(3, 17, id);
      // Reached only when nothing was thrown; the stream names the ID that slipped through.
      ADD_FAILURE() << id;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid panorama job ID");
    }
  }
  // Each pair has just one negative ID, so both halves of the condition are exercised.
  for (auto [project, device] : {std::pair{-1, 17}, std::pair{3, -1}}) {
    try {
      storage.directory(project, device);
      ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Project and device IDs must be non-negative");
    }
  }
  // A single quote is no pair and must survive, while two quotes leave an empty text.
  EXPECT_EQ(PanoramaStorageService::unquote("\""), "\"");
  EXPECT_EQ(PanoramaStorageService::unquote("\"\""), "");
  EXPECT_TRUE(PanoramaStorageService(".").root().is_absolute());
}

TEST_F(PanoramaStorageTest, PublishedImagesAreNamedByTheirInstant) {
  PanoramaStorageService storage(folder.string());
  struct Case {
    const char* instant;
    const char* name;
  };
  // The names carry 0, 3 and 6 fraction digits: .5891 s is 589100000 ns, and only its last three
  // zeros are dropped.
  const Case cases[] = {{"2025-03-14T09:26:53Z", "2025-03-14T09-26-53Z.jpg"},
                        {"2025-03-14T09:26:53.589Z", "2025-03-14T09-26-53.589Z.jpg"},
                        {"2025-03-14T09:26:53.5891Z", "2025-03-14T09-26-53.589100Z.jpg"}};
  for (const auto& c : cases) {
    // Every round reuses the same job ID, which works because publishing moved the previous file
    // away.
    auto temporary = storage.writeTemporary(storage.temporaryPath(3, 17, "job-1"), JpegBytes{1, 2, 3});
    auto published = storage.publish(temporary, 3, 17, at(c.instant));
    EXPECT_EQ(published, storage.directory(3, 17) / c.name);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(fs::file_size(published), 3u);
  }
  EXPECT_THROW(storage.writeTemporary(storage.temporaryPath(3, 17, "job-2"), JpegBytes{}), std::invalid_argument);
  // The empty image is refused before the file is created.
  EXPECT_FALSE(fs::exists(storage.temporaryPath(3, 17, "job-2")));
  // Publishing a file that is gone is an input/output failure.
  EXPECT_THROW(storage.publish(storage.temporaryPath(3, 17, "job-3"), 3, 17, at("2025-03-14T09:26:53Z")),
               PanoramaStorageError);
}

// An image that does not fit (here past the file-size limit of a service manager or container, in a child process
// that ignores SIGXFSZ as the server does) leaves no temporary file cut short and says why.
TEST_F(PanoramaStorageTest, AnImageThatCannotBeWrittenLeavesNothingAndSaysWhy) {
  PanoramaStorageService storage(folder.string());
  auto temporary = storage.temporaryPath(3, 17, "job-1");
  auto child = tavo::testing::runUnderFileSizeLimit(1024, [&] {
    try {
      // 4096 bytes against a limit of 1024, so the write must fail partway.
      storage.writeTemporary(temporary, JpegBytes(4096, 0xff));
      // Returned only if nothing was thrown; it would then show up in the comparison of `said`
      // below.
      return std::string("written past the limit");
    } catch (const PanoramaStorageError& error) {
      return std::string(error.what());
    }
  });
  // Zero means that the child ended by itself and was not killed by SIGXFSZ.
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.said, "Could not write " + temporary.string() +
                            ": The file-size limit of 1024 bytes was reached (File too large)");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(PanoramaStorageTest, FileSystemSafeInstantsParseBack) {
  EXPECT_EQ(PanoramaStorageService::parseFilesystemSafeInstant("2025-03-14T09-26-53.589Z"),
            at("2025-03-14T09:26:53.589Z"));
  EXPECT_EQ(PanoramaStorageService::parseFilesystemSafeInstant("2025-03-14T09:26:53.589Z"),
            at("2025-03-14T09:26:53.589Z"));
  EXPECT_FALSE(PanoramaStorageService::parseFilesystemSafeInstant("snapshot"));
  // This is what remains of a temporary file's name once ".jpg" is cut off.
  EXPECT_FALSE(PanoramaStorageService::parseFilesystemSafeInstant(".job1.tmp"));
}

TEST_F(PanoramaStorageTest, LatestIsTheNewestWellNamedImage) {
  PanoramaStorageService storage(folder.string());
  // The device folder does not exist yet, which counts as no image and not as an error.
  EXPECT_FALSE(storage.latest(3, 17));
  auto device = storage.directory(3, 17);
  write(device / "2025-03-14T09-26-53Z.jpg", "a");
  write(device / "2025-03-15T08-00-00Z.jpg", "bb");
  // From here on come entries that must be passed over: two names that are no instant, then a
  // newer date with an upper-case extension, and last a folder with the newest date of all.
  write(device / ".job1.tmp.jpg", "ccc");
  write(device / "notes.jpg", "dddd");
  write(device / "2025-03-16T08-00-00Z.JPG", "eeeee");
  fs::create_directories(device / "2025-03-17T08-00-00Z.jpg");

  auto latest = storage.latest(3, 17);
  ASSERT_TRUE(latest);
  // The size of 2 is the length of "bb", so it comes from the file found.
  EXPECT_EQ(*latest, (PanoramaImageMetadata{"2025-03-15T08-00-00Z.jpg", at("2025-03-15T08:00:00Z"), 2}));
  EXPECT_EQ(latest->toString(),
            "PanoramaImageMetadata[filename=2025-03-15T08-00-00Z.jpg, capturedAt=2025-03-15T08:00:00Z, sizeBytes=2]");
  EXPECT_EQ(storage.read(*latest, 3, 17), JpegBytes({'b', 'b'}));
  EXPECT_FALSE(storage.latest(4, 17));
}

TEST_F(PanoramaStorageTest, ReadRefusesWhatIsGoneOrOutsideTheDeviceFolder) {
  PanoramaStorageService storage(folder.string());
  write(storage.directory(3, 17) / "2025-03-14T09-26-53Z.jpg", "image");
  write(storage.directory(3, 18) / "2025-03-14T09-26-53Z.jpg", "other");
  write(storage.root() / "secret.jpg", "secret");
  auto instant = at("2025-03-14T09:26:53Z");
  // In order: a real image of another device, a real file above the device folder, a name without
  // a file, and the device folder itself.
  for (const char* name : {"../18/2025-03-14T09-26-53Z.jpg", "../../secret.jpg", "missing.jpg", "."}) {
    try {
      storage.read(PanoramaImageMetadata{name, instant, 5}, 3, 17);
      ADD_FAILURE() << name;
    } catch (const PanoramaStorageError& error) {
      EXPECT_STREQ(error.what(), "Panorama image is no longer available") << name;
    }
  }
  auto metadata = PanoramaImageMetadata{"2025-03-14T09-26-53Z.jpg", instant, 5};
  EXPECT_EQ(storage.read(metadata, 3, 17).size(), 5u);
  fs::remove(storage.directory(3, 17) / metadata.filename);
  // Metadata can outlive its file, so a read after the deletion must throw.
  EXPECT_THROW(storage.read(metadata, 3, 17), PanoramaStorageError);
}

TEST_F(PanoramaStorageTest, CleanupDeletesTheTemporaryFileAndNeverThrows) {
  PanoramaStorageService storage(folder.string());
  auto temporary = storage.writeTemporary(storage.temporaryPath(1, 2, "job"), JpegBytes{9});
  storage.cleanup(temporary);
  EXPECT_FALSE(fs::exists(temporary));
  // The file is already gone, and a second cleanup must accept that.
  EXPECT_NO_THROW(storage.cleanup(temporary));
  EXPECT_NO_THROW(storage.cleanup(std::nullopt));
  // A folder in its place cannot be deleted as a file: logged, not thrown.
  fs::create_directories(temporary / "inner");
  devices::testing::LogCapture logs;
  // The inner folder is needed, because fs::remove would delete an empty directory without an
  // error.
  EXPECT_NO_THROW(storage.cleanup(temporary));
  EXPECT_TRUE(logs.contains("Could not clean panorama temporary file " + temporary.string()));
}

}  // namespace
}  // namespace tavo::panorama
