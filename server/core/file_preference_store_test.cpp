/*
 * Runs the file store against a real temporary folder and checks what reaches the disk. Most tests
 * change nodes through one store and then inspect the files, or open a second store on the same
 * root, which has to load its values from disk as after a restart. Others force writes to fail,
 * feed in a damaged file, or check how the default root is chosen. The fixture removes its folder
 * before and after each test.
 */
#include "core/file_preference_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/logging.h"
#include "core/preference_values.h"
#include "testing/file_size_limit.h"

namespace tavo::core {
namespace {

using ::testing::HasSubstr;

class FilePreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. The root itself is not
    // created, so the tests also cover a store that must make its own folders.
    root_ = std::filesystem::temp_directory_path() / ("tavo_file_prefs_" + std::to_string(::getpid())) / "tavosuite";
    std::filesystem::remove_all(root_.parent_path());
  }
  void TearDown() override { std::filesystem::remove_all(root_.parent_path()); }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Lists regular files relative to the root, temporary ones included. Sorting is needed because
  // directory iteration has no fixed order.
  std::vector<std::string> filesBelowRoot() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(root_).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::filesystem::path root_;
  // The sink writes to this stream by reference, so the stream has to outlive it.
  std::ostringstream log_;
};

TEST_F(FilePreferenceStoreTest, ValuesSurviveARestartOfTheServer) {
  // The entries exercise the escaping. "key=with=equals" is stored as
  // "key\=with\=equals=value=with=equals" and must split at the third "=", the first without a
  // backslash.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"activeProjectId", "42"},
      {"key=with=equals", "value=with=equals"},
      {"#hash", "#not a comment"},
      {"lines", "one\ntwo\r\nthree"},
      {"back\\slash", "C:\\temp\\"},
      {"", "empty key"},
      {"unicode \xE2\x82\xAC", "\xF0\x9D\x84\x9E"},
      {"blank", ""},
  };
  {
    // The block destroys the first store, so the values read below can come only from the file.
    FilePreferenceStore store(root_);
    auto& node = store.node("/de/velmora/scenovax/preferences");
    for (const auto& [key, value] : entries) node.put(key, value);
    node.put("removed", "x");
    node.remove("removed");
    // No flush: a put alone must outlive the process.
  }
  FilePreferenceStore restarted(root_);
  auto& node = restarted.node("/de/velmora/scenovax/preferences");
  for (const auto& [key, value] : entries) EXPECT_EQ(node.get(key), value) << key;
  EXPECT_FALSE(node.get("removed"));
  EXPECT_EQ(node.keys().size(), entries.size());
  // Exactly one file also shows that each write's temporary file was renamed away.
  EXPECT_EQ(filesBelowRoot(), std::vector<std::string>{"de/velmora/scenovax/preferences.prefs"})
      << "no temporary file stays behind";
}

TEST_F(FilePreferenceStoreTest, NodeNamesCannotLeaveTheRoot) {
  FilePreferenceStore store(root_);
  struct Case {
    const char* path;
    const char* file;
  };
  // The name "%2E%2E" looks like an encoded ".."; its own "%" becomes "%25", so the two get
  // different files.
  for (auto [path, file] : {Case{"/..", "%2E%2E.prefs"}, Case{"/../../etc/passwd", "%2E%2E/%2E%2E/etc/passwd.prefs"},
                            Case{"/.", "%2E.prefs"}, Case{"/a.b", "a%2Eb.prefs"}, Case{"/%2E%2E", "%252E%252E.prefs"},
                            Case{"/a\\b", "a%5Cb.prefs"}, Case{"/~", "%7E.prefs"}, Case{"/", ".prefs"}}) {
    EXPECT_EQ(store.fileOf(path), root_ / file) << path;
    store.node(path).put("k", path);
  }
  for (const auto& file : filesBelowRoot()) EXPECT_EQ(file.find(".."), std::string::npos) << file;
  // Eight paths gave eight files, so no two of them share one.
  EXPECT_EQ(filesBelowRoot().size(), 8u);
  FilePreferenceStore restarted(root_);
  EXPECT_EQ(restarted.node("/../../etc/passwd").get("k"), "/../../etc/passwd");
}

TEST_F(FilePreferenceStoreTest, FilesAndFoldersArePrivateToTheUser) {
  FilePreferenceStore store(root_);
  auto& node = store.node("/a/b");
  node.put("k", "v");
  node.flush();
  struct stat info {};
  ASSERT_EQ(::stat(store.fileOf("/a/b").c_str(), &info), 0);
  // The file mode comes from mkstemp and survives the rename; the folder mode below comes from
  // mkdir.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root_ / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The leading line break is there because the comment line with the node's path comes first.
  EXPECT_THAT(read(store.fileOf("/a/b")), HasSubstr("\nk=v\n"));
}

TEST_F(FilePreferenceStoreTest, AFailedWriteReportsAndKeepsTheOldValue) {
  FilePreferenceStore store(root_);
  auto& node = store.node("/a/b");
  node.put("k", "old");
  node.put("gone", "x");
  // A file where the node's folder must be makes every later write fail, even for root.
  std::filesystem::remove_all(root_ / "a");
  std::ofstream(root_ / "a") << "in the way";

  // makeFolders finds a file where it needs a folder and throws before a temporary file is made.
  // The three calls cover the three ways back: an overwritten value, a removed key and a key that
  // was new.
  EXPECT_THROW(node.put("k", "new"), PreferenceStoreError);
  EXPECT_THROW(node.remove("gone"), PreferenceStoreError);
  EXPECT_THROW(node.put("fresh", "x"), PreferenceStoreError);
  EXPECT_EQ(node.get("k"), "old");
  EXPECT_EQ(node.get("gone"), "x");
  EXPECT_FALSE(node.get("fresh"));
  try {
    node.put("k", "new");
  } catch (const PreferenceStoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr((root_ / "a").string()));
  }
}

// A limit whose remedy lies outside the server (here the process's file-size limit) is named as such.
TEST_F(FilePreferenceStoreTest, AWriteStoppedByAFileSizeLimitNamesTheLimit) {
  FilePreferenceStore store(root_);
  auto& node = store.node("/a");
  node.put("k", "old");
  std::string said;
  {
    // The comment line alone is longer than 8 bytes, so the write stops part way. The inner block
    // ends the limit's lifetime before the checks that follow.
    tavo::testing::FileSizeLimit limit(8);
    try {
      node.put("k", "new");
    } catch (const PreferenceStoreError& error) {
      said = error.what();
    }
  }
  EXPECT_EQ(said, "Cannot write preferences file " + store.fileOf("/a").string() +
                      ": The file-size limit of 8 bytes was reached (File too large)");
  EXPECT_EQ(node.get("k"), "old");
  // The partly written temporary file must be gone, leaving the old file alone.
  EXPECT_THAT(filesBelowRoot(), ::testing::ElementsAre("a.prefs"));
}

TEST_F(FilePreferenceStoreTest, MalformedLinesAreSkippedAndTheFileIsKept) {
  std::filesystem::create_directories(root_);
  std::ofstream(root_ / "n.prefs") << "# comment\ngood=1\nno separator\nbad\\escape=2\n\nalso=good\n";
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
  // The sink is needed only while node loads the file, since that is when malformed lines are
  // reported.
  setExtraLogSink(sink);
  FilePreferenceStore store(root_);
  auto& node = store.node("/n");
  setExtraLogSink(nullptr);

  EXPECT_EQ(node.keys(), (std::vector<std::string>{"also", "good"}));
  EXPECT_THAT(log_.str(), HasSubstr("Ignoring malformed line 3 of preferences file"));
  EXPECT_THAT(log_.str(), HasSubstr("Ignoring malformed line 4 of preferences file"));
  EXPECT_THAT(read(root_ / "n.prefs.bad"), HasSubstr("no separator"));
  // This put rewrites the node's file from the two entries that could be read, so the malformed
  // lines remain only in the copy.
  node.put("good", "3");
  EXPECT_THAT(read(root_ / "n.prefs.bad"), HasSubstr("bad\\escape=2")) << "the copy is not rewritten";
}

TEST_F(FilePreferenceStoreTest, FlushSucceedsBeforeAndAfterWrites) {
  FilePreferenceStore store(root_);
  auto& node = store.node("/de/velmora/scenovax/recovery");
  // Nothing was written yet, so no folder is waiting for a sync and flush has nothing to open.
  node.flush();
  EXPECT_FALSE(std::filesystem::exists(root_)) << "reading and flushing an untouched node creates nothing";
  putBoolean(node, "graceful", false);
  node.flush();
  // The flush before emptied the list of folders, so a repeated one must succeed without work.
  node.flush();
  // A new store on the same root proves the value was read from disk, not from the first node's
  // memory.
  EXPECT_EQ(FilePreferenceStore(root_).node("/de/velmora/scenovax/recovery").get("graceful"), "false");
}

TEST(FilePreferenceStoreRootTest, FollowsTheConfigurationFolderOfTheUser) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* root;
  };
  // The cases are an absolute XDG folder, which wins over the home folder, then an empty and a
  // relative one, which both fall back to it.
  for (auto [xdg, home, root] :
       {Case{"/x/config", "/home/u", "/x/config/tavosuite"}, Case{"", "/home/u", "/home/u/.config/tavosuite"},
        Case{"relative/config", "/home/u", "/home/u/.config/tavosuite"}}) {
    EXPECT_EQ(FilePreferenceStore::defaultRoot(xdg, home), root);
  }
  // With neither folder absolute there is no place to fall back to, so an error is expected rather
  // than a path relative to the working directory.
  EXPECT_THROW(FilePreferenceStore::defaultRoot("", ""), PreferenceStoreError);
  EXPECT_THROW(FilePreferenceStore("relative"), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::core
