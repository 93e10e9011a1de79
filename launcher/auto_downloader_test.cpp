/*
 * Runs whole installations against a loopback update host, then exercises extraction, merging and
 * key loading on their own. The fixture builds an old installation, a public key file and a signed
 * archive in a scratch folder; install() turns the result into one string, so a test can compare
 * outcome, folder contents, recorded progress and leftovers. A test with its own archive calls
 * useArchive before install and takes the signature after that, since it covers the archive's
 * exact bytes.
 */
#include "launcher/auto_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "launcher/file_signature.h"
#include "launcher/update_test_support.h"
#include "testing/fake_update_host.h"

namespace tavo::launcher {
namespace {
namespace fs = std::filesystem;

using test::KeyPair;
using test::makeZip;
using test::updateKey;
using Entry = test::ZipEntry;

// Maps each path below folder to its text, or to "<dir>" for anything that is not a regular file,
// so one comparison also notices added or missing folders, even empty ones.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    auto relative = entry.path().lexically_relative(folder).string();
    contents[relative] = entry.is_regular_file() ? test::readText(entry.path()) : "<dir>";
  }
  return contents;
}

// progresses gets an entry for each call while messages skips absent and empty texts, so the two
// lists need not line up. cancelled stays set until the listener is replaced.
class RecordingListener final : public ProgressListener {
 public:
  void onProgress(const std::optional<std::string>& message, double progress) override {
    if (message && !message->empty()) messages.push_back(*message);
    progresses.push_back(progress);
    if (cancelAfter && progresses.size() >= *cancelAfter) cancelled = true;
  }
  bool isCancelled() const override { return cancelled; }

  std::vector<std::string> messages;
  std::vector<double> progresses;
  std::optional<std::size_t> cancelAfter;
  bool cancelled = false;
};

// A server folder with an old installation, a loopback update host and an archive signed with the test's key.
class AutoDownloaderTest : public ::testing::Test {
 protected:
  AutoDownloaderTest() {
    fs::create_directories(serverFolder() / "bin");
    std::ofstream(serverFolder() / "scenovaxServer-runner") << "old server";
    std::ofstream(serverFolder() / "keep.txt") << "kept";
    std::ofstream(serverFolder() / "bin" / "tool") << "old tool";
    system_.executable = serverFolder() / "ScenovaxStarter";
    updateKey().writePublic(scratch_.path() / "update.pem");
    fs::create_directories(scratch_.path() / "staging");
    options_.keyFile = scratch_.path() / "update.pem";
    options_.stagingRoot = scratch_.path() / "staging";
    // Far below the default of 60 seconds, so the stall case ends quickly.
    options_.silenceTimeout = std::chrono::milliseconds(800);
    // The archive replaces two files, one of them with the execute bit in its mode, adds a folder,
    // and leaves out keep.txt, which must survive.
    useArchive({{"scenovaxServer-runner", "new server", 0100755},
                {"bin/tool", "new tool"},
                {"web/", ""},
                {"web/index.html", "page"}});
  }

  fs::path serverFolder() const { return scratch_.path() / "app"; }
  // Archive, signature and host content change together; the signature would not match if the host
  // still served the earlier bytes.
  void useArchive(const std::vector<Entry>& entries) {
    archive_ = makeZip(scratch_.path() / "u.zip", entries);
    signature_ = updateKey().signBase64(archive_);
    host_.setArchive(archive_);
  }
  // A target with a leading slash is a path on the test host; others go in unchanged, which lets
  // the blank and file: cases reach the argument checks. Exceptions other than UpdateError are not
  // caught and fail the test.
  std::string install(const std::string& target, const std::string& signature) {
    AutoDownloader downloader(system_, options_);
    try {
      downloader.downloadNewVersion(target.starts_with("/") ? host_.url(target) : target, signature, listener_);
      return "succeeded";
    } catch (const UpdateError& e) {
      return std::string("failed: ") + e.what();
    }
  }
  // The temporary archive and the merge's backup folder share this name prefix; the staging root
  // must be empty as well.
  bool leftovers() const {
    for (const auto& entry : fs::directory_iterator(serverFolder())) {
      if (entry.path().filename().string().starts_with("next.tavoServer")) return true;
    }
    return !fs::is_empty(scratch_.path() / "staging");
  }

  test::ScratchFolder scratch_{"update"};
  test::FakeSystemInfo system_;
  DownloadOptions options_;
  RecordingListener listener_;
  std::string archive_;
  std::string signature_;
  tavo::testing::FakeUpdateHost host_;
};

TEST_F(AutoDownloaderTest, InstallsASignedArchiveReplacingFilesAndKeepingOthers) {
  EXPECT_EQ(install("/u.zip", signature_), "succeeded");
  EXPECT_EQ(folderContents(serverFolder()), (std::map<std::string, std::string>{{"scenovaxServer-runner", "new server"},
                                                                                {"keep.txt", "kept"},
                                                                                {"bin", "<dir>"},
                                                                                {"bin/tool", "new tool"},
                                                                                {"web", "<dir>"},
                                                                                {"web/index.html", "page"}}));
  EXPECT_EQ(fs::status(serverFolder() / "scenovaxServer-runner").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(listener_.messages,
            (std::vector<std::string>{"Connecting...", "Downloading update...", "Verifying update signature...",
                                      "Extracting update...", "Done"}));
  EXPECT_EQ(listener_.progresses.back(), 1.0);
}

TEST_F(AutoDownloaderTest, UnknownLengthStaysIndeterminateUntilTheEndAndRedirectsAreFollowed) {
  EXPECT_EQ(install("/nolength.zip", signature_), "succeeded");
  // In order: connecting, response head without a length, end of the body, verifying, extracting,
  // done. Chunks add nothing, because flushChunk reports only when a length is known.
  EXPECT_EQ(listener_.progresses, (std::vector<double>{-1, -1, 1, -1, -1, 1}));
  listener_ = {};
  EXPECT_EQ(install("/moved", signature_), "succeeded");
}

TEST_F(AutoDownloaderTest, FailuresLeaveTheServerFolderAsItWas) {
  KeyPair otherKey;
  // A correct signature apart from the line break, so success would mean the decoder skips it.
  auto lineBroken = signature_.substr(0, 40) + "\n" + signature_.substr(40);
  struct Case {
    std::string name;
    std::vector<Entry> archive;  // empty: the default
    std::string target;
    // A function, as the value is needed only after useArchive has signed this case's archive; a
    // string would be fixed when the table is built.
    std::function<std::string()> signature;
    std::string failure;  // the message starts with it
  };
  // The rows follow the stages of an install: three fail in the argument checks, three in the
  // download, two at the signature and the rest while unpacking. The last group is properly
  // signed, so it gets past the verification. In the zip slip row ok.txt comes before the bad
  // entry, and still must not reach the server folder.
  const Case cases[] = {
      {"blank address", {}, " ", [&] { return signature_; }, "downloadUrl must not be null/blank"},
      {"blank signature", {}, "/u.zip", [] { return std::string("  "); }, "signatureBase64 must not be null/blank"},
      {"other scheme", {}, "file:///etc/passwd", [&] { return signature_; }, "Unsupported download address: file:"},
      {"missing", {}, "/missing.zip", [&] { return signature_; }, "HTTP 404 when downloading http://127.0.0.1:"},
      {"empty", {}, "/empty.zip", [&] { return signature_; }, "Downloaded update zip is empty"},
      {"stall", {}, "/slow.zip", [&] { return signature_; }, "GET http://127.0.0.1:"},
      {"other key",
       {},
       "/u.zip",
       [&] { return otherKey.signBase64(archive_); },
       "Downloaded update failed signature verification"},
      {"line break", {}, "/u.zip", [&] { return lineBroken; }, "Downloaded update failed signature verification"},
      {"zip slip",
       {{"ok.txt", "x"}, {"../evil.dll", "evil"}},
       "/u.zip",
       [&] { return signature_; },
       "Blocked zip slip entry: ../evil.dll -> "},
      {"absolute", {{"/abs.txt", "x"}}, "/u.zip", [&] { return signature_; }, "Blocked zip slip entry: /abs.txt"},
      {"climbing", {{"a/../../b", "x"}}, "/u.zip", [&] { return signature_; }, "Blocked zip slip entry: a/../../b"},
      {"folders only",
       {{"a/", ""}, {"a/b/", ""}},
       "/u.zip",
       [&] { return signature_; },
       "Zip contained no files to extract"},
  };
  // Taken once: the cases share one folder, so a change left by one of them also fails those after
  // it.
  const auto before = folderContents(serverFolder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.archive.empty()) useArchive(c.archive);
    auto outcome = install(c.target, c.signature());
    // Only the start is compared, since the rest can hold a port or a random staging name.
    EXPECT_TRUE(outcome.starts_with("failed: " + c.failure)) << outcome;
    EXPECT_EQ(folderContents(serverFolder()), before);
    EXPECT_FALSE(leftovers());
    // Rows with an empty archive field install whatever is current, so the bad archive of this row
    // must not carry over to the next.
    useArchive({{"scenovaxServer-runner", "new server"}});
  }
}

TEST_F(AutoDownloaderTest, CancelDuringTheDownloadEndsAtTheNextChunk) {
  useArchive({{"big.bin", std::string(300 * 1024, 'b')}});
  // zip stores it deflated: make it incompressible enough to span chunks
  std::string noise(300 * 1024, 0);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  useArchive({{"big.bin", noise}});
  // With a known length the reports are connecting, downloading and the first chunk, so the third
  // one sets the cancel and the next check in downloadFile throws.
  listener_.cancelAfter = 3;
  EXPECT_EQ(install("/u.zip", signature_), "failed: Download cancelled");
  EXPECT_FALSE(leftovers());
}

TEST(UpdateArchiveTest, EntriesBecomePlainFilesWithoutSpecialBits) {
  test::ScratchFolder scratch("extract");
  fs::create_directories(scratch.path() / "target");
  fs::create_directories(scratch.path() / "staging");
  // The first mode is setuid with execute bits; the second marks a symbolic link, whose content is
  // the path it points to.
  makeZip(scratch.path() / "a.zip", {{"tool", "second", 0104755}, {"link", "/etc/passwd", 0120777}});
  AutoDownloader::extractZipSafely(scratch.path() / "a.zip", scratch.path() / "target", scratch.path() / "staging");
  EXPECT_EQ(test::readText(scratch.path() / "target" / "tool"), "second");
  auto perms = fs::status(scratch.path() / "target" / "tool").permissions();
  EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_exec, fs::perms::owner_exec);
  // symlink_status looks at the entry itself; status would follow a link to /etc/passwd and also
  // report a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.path() / "target" / "link")));
  EXPECT_EQ(test::readText(scratch.path() / "target" / "link"), "/etc/passwd");
}

TEST(UpdateArchiveTest, EntryNamesAreUtf8WhateverTheirFlagSays) {
  test::ScratchFolder scratch("names");
  const auto target = scratch.path() / "target";
  fs::create_directories(target);
  fs::create_directories(scratch.path() / "staging");
  // The literal is split because a hex escape takes in all hex digits that follow, so the "e"
  // would become part of \x9f.
  makeZip(scratch.path() / "a.zip", {{"gr\xc3\xbc\xc3\x9f"
                                      "e.txt",
                                      "utf-8 without the flag", 0100644, false}});
  AutoDownloader::extractZipSafely(scratch.path() / "a.zip", target, scratch.path() / "staging");
  EXPECT_EQ(test::readText(target / "gr\xc3\xbc\xc3\x9f"
                                    "e.txt"),
            "utf-8 without the flag");

  // Bytes that are not UTF-8 are refused, not read as another code page and installed under another name.
  makeZip(scratch.path() / "b.zip", {{"caf\x82.txt", "x", 0100644, false}});
  // Byte 0x82 is a UTF-8 continuation byte with no lead byte before it, so the name is invalid.
  try {
    AutoDownloader::extractZipSafely(scratch.path() / "b.zip", target, scratch.path() / "staging");
    FAIL() << "installed";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "Cannot read the update archive: an entry name is not UTF-8");
  }
  std::size_t entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
  EXPECT_EQ(entries, 1u);
  EXPECT_TRUE(fs::is_empty(scratch.path() / "staging"));
}

TEST(UpdateArchiveTest, ABackupFolderOfAMergeThatDiedIsClearedByTheNextOne) {
  test::ScratchFolder scratch("stale");
  auto target = scratch.path() / "target";
  // Stale state made by hand: the merge is expected to drop this folder with its contents, not to
  // put the old file back.
  fs::create_directories(target / "next.tavoServer.backup.Ab12Cd");
  std::ofstream(target / "next.tavoServer.backup.Ab12Cd" / "0") << "old server";
  std::ofstream(target / "keep.txt") << "kept";
  auto from = scratch.path() / "from";
  fs::create_directories(from);
  std::ofstream(from / "a.txt") << "new a";
  AutoDownloader::mergeDirectoryContents(from, target);
  EXPECT_EQ(test::readText(target / "a.txt"), "new a");
  EXPECT_EQ(test::readText(target / "keep.txt"), "kept");
  std::size_t entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
  EXPECT_EQ(entries, 2u) << "a.txt and keep.txt, no backup folder";
}

TEST(UpdateArchiveTest, AMergeThroughALinkOutOfTheFolderIsRefusedAndUndone) {
  test::ScratchFolder scratch("merge");
  auto target = scratch.path() / "target";
  auto outside = scratch.path() / "outside";
  fs::create_directories(target);
  fs::create_directories(outside);
  std::ofstream(target / "a.txt") << "old a";
  // A write to target/plugins/x.so would land in outside, although the path text itself stays
  // below target.
  fs::create_directory_symlink(outside, target / "plugins");
  auto from = scratch.path() / "from";
  fs::create_directories(from / "plugins");
  // a.txt replaces a file, b.txt adds one and x.so is refused. The expected end state is the same
  // in whatever order the folder is read, so files moved before the refusal must be undone.
  std::ofstream(from / "a.txt") << "new a";
  std::ofstream(from / "b.txt") << "new b";
  std::ofstream(from / "plugins" / "x.so") << "x";
  try {
    AutoDownloader::mergeDirectoryContents(from, target);
    FAIL() << "merged through the link";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "Blocked path traversal during merge: plugins/x.so");
  }
  EXPECT_EQ(test::readText(target / "a.txt"), "old a");
  EXPECT_FALSE(fs::exists(target / "b.txt"));
  EXPECT_TRUE(fs::is_empty(outside));
  std::size_t entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
  EXPECT_EQ(entries, 2u) << "a.txt and the link, no backup folder";
}

TEST(FileSignatureTest, KeysOtherThanRsa3072AreRefused) {
  test::ScratchFolder scratch("keys");
  KeyPair small(2048);
  small.writePublic(scratch.path() / "small.pem");
  std::ofstream(scratch.path() / "junk.pem") << "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  // A valid RSA key of the wrong size, a PEM frame without a key and a file that does not exist
  // must fail with the same exception type.
  for (const char* name : {"small.pem", "junk.pem", "missing.pem"}) {
    EXPECT_THROW(FileSignature::fromKeyFile(scratch.path() / name), SignatureSetupError) << name;
  }
  // DER works as well as PEM.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file((scratch.path() / "key.der").c_str(), "wb"), BIO_free);
  i2d_PUBKEY_bio(bio.get(), updateKey().key.get());
  // Freeing the BIO closes the file, so the key is completely written before it is read back.
  bio.reset();
  auto signature = FileSignature::fromKeyFile(scratch.path() / "key.der");
  std::ofstream(scratch.path() / "f") << "payload";
  auto signed64 = updateKey().signBase64("payload");
  EXPECT_TRUE(signature.verifyFileSignatureBase64(scratch.path() / "f", signed64));
  auto unpadded = signed64.substr(0, signed64.find('='));
  EXPECT_TRUE(signature.verifyFileSignatureBase64(scratch.path() / "f", unpadded));
  // A trailing space is refused: the Base64 text is taken strictly, not trimmed.
  EXPECT_FALSE(signature.verifyFileSignatureBase64(scratch.path() / "f", signed64 + " "));
}

}  // namespace
}  // namespace tavo::launcher
