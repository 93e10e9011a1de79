/*
 * Fetches a signed zip over HTTP or HTTPS and installs it over the folder that holds the server
 * executable. downloadNewVersion sets the order: argument checks, a temporary archive in the
 * server's folder, the download, the signature check, extraction and last the removal of the
 * temporary archive. Extraction unpacks into a staging folder and starts the merge only when the
 * whole archive is unpacked, so a bad archive fails before an installed file is touched. Failures
 * travel as exceptions through cleanup handlers, while the listener carries progress out and a
 * cancel in.
 */
#include "launcher/auto_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/interruption.h"
#include "core/utf8_text.h"
#include "launcher/download_task.h"
#include "launcher/file_helper.h"
#include "launcher/file_signature.h"
#include "net/http_client.h"

namespace tavo::launcher {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

const core::Logger& logger() {
  static const core::Logger instance("launcher.AutoDownloader");
  return instance;
}

// Empty text counts as blank, because all_of is true for an empty range. The unsigned char
// matters: isspace is undefined for negative values, which bytes above 127 can be as plain char.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Whether `path` (normalised) lies in `folder` (normalised), component by component; the folder itself counts.
bool isInside(const fs::path& path, const fs::path& folder) {
  // Comparing components rather than characters keeps "/srv/app-old" out of "/srv/app", which a
  // string prefix test would let in. Both paths must be normalised, as a remaining ".." would be
  // compared like a plain name.
  auto [folderEnd, pathIt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (folderEnd == folder.end()) return true;
  // "a/b/" normalises with an empty last component
  return std::next(folderEnd) == folder.end() && folderEnd->empty();
}

// A file descriptor closed on every path.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than offered, so the loop moves on by what was taken. An interrupted
// call is repeated; a return of 0 counts as a failure, as it could otherwise loop forever.
void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    auto n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw UpdateError("Cannot write " + path.string() + ": " + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

fs::path makeStagingFolder(const fs::path& root, const fs::path& target) {
  auto pattern = (root / (target.filename().string() + ".dir.XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so pattern is the real path afterwards,
  // and gives access to the owner only.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw UpdateError("Cannot create a staging folder in " + root.string() + ": " + std::strerror(errno));
  }
  return pattern;
}

}  // namespace

AutoDownloader::AutoDownloader(const SystemInfo& system, DownloadOptions options)
    : system_(system), options_(std::move(options)) {}

std::shared_ptr<DownloadTask> AutoDownloader::createDownloadTask(UiBridge& bridge, const SystemInfo& system,
                                                                 DownloadOptions options, std::string downloadUrl,
                                                                 std::string signatureBase64) {
  return DownloadTask::create(bridge, [&system, options = std::move(options), url = std::move(downloadUrl),
                                       signature = std::move(signatureBase64)](ProgressListener& listener) {
    AutoDownloader(system, options).downloadNewVersion(url, signature, listener);
  });
}

void AutoDownloader::downloadNewVersion(const std::string& downloadUrl, const std::string& signatureBase64,
                                        ProgressListener& listener) {
  if (isBlank(downloadUrl)) throw UpdateError("downloadUrl must not be null/blank");
  if (isBlank(signatureBase64)) throw UpdateError("signatureBase64 must not be null/blank");
  auto executable = FileHelper::findServerExecutable(system_);
  if (!executable || !executable->has_parent_path()) throw UpdateError("Failed to determine application directory");
  const auto serverFolder = fs::absolute(executable->parent_path()).lexically_normal();
  // Only http and https, although the feed could name any kind of address: a file: or jar: address would
  // install whatever lies at that path on this machine.
  if (!downloadUrl.starts_with("http://") && !downloadUrl.starts_with("https://")) {
    throw UpdateError("Unsupported download address: " + downloadUrl);
  }
  logger().info("Downloading update from %s to %s", downloadUrl, serverFolder.string());
  listener.onProgress("Connecting...", -1);

  // Created exclusively under a name no one can guess or take first.
  auto pattern = (serverFolder / "next.tavoServerXXXXXX.zip.part").string();
  // The 9 is the length of ".zip.part", the part after the X's that mkstemps must leave alone.
  // Only the file's existence and name are needed here; downloadFile opens it again by path.
  int fd = ::mkstemps(pattern.data(), 9);
  if (fd < 0) throw UpdateError("Cannot create " + pattern + ": " + std::strerror(errno));
  ::close(fd);
  const fs::path archive = pattern;
  try {
    downloadFile(listener, downloadUrl, archive);
    listener.onProgress("Verifying update signature...", -1);
    std::optional<FileSignature> signature;
    try {
      signature = FileSignature::fromKeyFile(options_.keyFile);
    } catch (const SignatureSetupError& e) {
      throw UpdateError(std::string("Failed to initialize signature verification: ") + e.what());
    }
    // This must stay before extractZipSafely: until the signature matches, the archive is only
    // bytes on disk and none of its entry names or contents are interpreted.
    if (!signature->verifyFileSignatureBase64(archive, signatureBase64)) {
      throw UpdateError("Downloaded update failed signature verification");
    }
    listener.onProgress("Extracting update...", -1);
    extractZipSafely(archive, serverFolder, options_.stagingRoot);
    listener.onProgress("Done", 1);
    logger().info("Update extracted successfully to %s", serverFolder.string());
  } catch (...) {
    std::error_code error;
    // The error_code overload does not throw on a failed removal, so the exception being handled
    // is the one passed on.
    fs::remove(archive, error);
    if (error) logger().warn("Failed to delete temporary file. Cause: %s", error.message());
    throw;
  }
  std::error_code error;
  fs::remove(archive, error);
  if (error) logger().warn("Failed to delete temporary file. Cause: %s", error.message());
}

void AutoDownloader::downloadFile(ProgressListener& listener, const std::string& url, const fs::path& target) {
  net::HttpClientOptions httpOptions;
  httpOptions.connectTimeout = options_.connectTimeout;
  httpOptions.readTimeout = options_.silenceTimeout;
  httpOptions.followRedirects = true;
  httpOptions.name = "update-download";
  net::HttpClient client(httpOptions);

  // Without O_CREAT the file must already exist, and O_NOFOLLOW makes the open fail if its name
  // has become a symbolic link.
  Descriptor out{::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
  if (out.fd < 0) throw UpdateError("Cannot open " + target.string() + ": " + std::strerror(errno));
  std::optional<std::uint64_t> length;
  std::uint64_t total = 0;
  std::string buffer;
  // Runs once per full chunk and once for the remainder, with the cancel check before the write.
  // With a length of 262144, the first chunk of 65536 bytes reports 0.25; the cap at 1.0 covers a
  // body longer than announced.
  auto flushChunk = [&] {
    if (listener.isCancelled()) throw UpdateError("Download cancelled");
    writeAll(out.fd, buffer.data(), buffer.size(), target);
    total += buffer.size();
    buffer.clear();
    if (length) listener.onProgress(std::nullopt, std::min(1.0, static_cast<double>(total) / *length));
  };
  net::HttpStreamHandler handler;
  handler.onHead = [&](const net::HttpResponse& head) {
    if (head.status >= 400) {
      throw UpdateError("HTTP " + std::to_string(head.status) + " when downloading " + url);
    }
    // A missing, unreadable, overflowing or zero length leaves length empty: progress is then
    // indeterminate and flushChunk never divides by zero.
    if (auto announced = head.headers.get("Content-Length")) {
      std::uint64_t value = 0;
      auto [end, error] = std::from_chars(announced->data(), announced->data() + announced->size(), value);
      if (error == std::errc() && value > 0) length = value;
    }
    listener.onProgress("Downloading update...", length ? 0.0 : -1.0);
    return true;
  };
  handler.onBody = [&](std::string_view piece) {
    buffer.append(piece);
    // Pieces can be of any size. One of 150 KiB on an empty buffer is written as two chunks of 64
    // KiB, and 22 KiB wait for the next piece. The rest is set aside first because flushChunk
    // clears the buffer.
    while (buffer.size() >= kChunkBytes) {
      std::string rest = buffer.substr(kChunkBytes);
      buffer.resize(kChunkBytes);
      flushChunk();
      buffer = std::move(rest);
    }
    return true;
  };
  net::HttpRequest request;
  request.uri = url;
  try {
    client.stream(std::move(request), handler, core::currentStopToken());
  } catch (const net::HttpError& e) {
    if (e.kind() == net::HttpError::Kind::cancelled) throw UpdateError("Download cancelled");
    throw UpdateError(e.what());
  }
  if (!buffer.empty()) flushChunk();
  // Write errors the system reports late surface here, before the file is verified.
  if (::fsync(out.fd) != 0) throw UpdateError("Cannot write " + target.string() + ": " + std::strerror(errno));
  if (!length) listener.onProgress(std::nullopt, 1);
  if (listener.isCancelled()) throw UpdateError("Download cancelled");
  if (total == 0) throw UpdateError("Downloaded update zip is empty");
}

void AutoDownloader::extractZipSafely(const fs::path& zipFile, const fs::path& targetDir, const fs::path& stagingRoot) {
  const auto target = fs::absolute(targetDir).lexically_normal();
  const auto staging = makeStagingFolder(stagingRoot, target);
  try {
    int error = 0;
    // zip_discard closes the archive without writing anything back; unique_ptr skips it when
    // zip_open returned null.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(zipFile.c_str(), ZIP_RDONLY, &error), zip_discard);
    if (!archive) {
      zip_error_t details;
      zip_error_init_with_code(&details, error);
      std::string message = zip_error_strerror(&details);
      zip_error_fini(&details);
      throw UpdateError("Cannot read the update archive: " + message);
    }
    bool anyFile = false;
    auto count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
      // Names are UTF-8 whatever the entry's flag says; guessing would turn other bytes into another name.
      const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
      std::string name = rawName != nullptr ? rawName : "";
      if (core::toValidUtf8(name) != name)
        throw UpdateError("Cannot read the update archive: an entry name is not UTF-8");
      if (isBlank(name)) continue;
      // An absolute name replaces the staging path when joined, and normalising resolves "..":
      // with staging "/tmp/app.dir.x", the name "../evil.dll" becomes "/tmp/evil.dll". A path
      // outside stops the whole update, not just this entry.
      auto resolved = (staging / name).lexically_normal();
      if (!isInside(resolved, staging)) {
        throw UpdateError("Blocked zip slip entry: " + name + " -> " + resolved.string() + " (outside of " +
                          staging.string() + ")");
      }
      // A trailing slash marks a folder entry; it creates the folder but does not set anyFile.
      if (name.back() == '/') {
        fs::create_directories(resolved);
        continue;
      }
      fs::create_directories(resolved.parent_path());
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      // For entries made on Unix the upper 16 bits hold the file mode. A mode of 0104755 has the
      // owner's execute bit and ends as 0755, losing setuid; without that bit, or from another
      // system, the file gets 0644. If the call fails, system stays 0 and 0644 applies.
      zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, &system, &attributes);
      bool ownerExecutable = system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IXUSR) != 0;
      // Always a plain file: no link, no setuid, setgid or sticky bit.
      Descriptor out{::open(resolved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
      if (out.fd < 0) throw UpdateError("Cannot write " + resolved.string() + ": " + std::strerror(errno));
      std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(
          zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0), zip_fclose);
      if (!entry) throw UpdateError("Cannot read " + name + ": " + zip_strerror(archive.get()));
      std::vector<char> chunk(8192);
      while (true) {
        auto n = zip_fread(entry.get(), chunk.data(), chunk.size());
        if (n < 0) throw UpdateError("Cannot read " + name + ": " + zip_file_strerror(entry.get()));
        if (n == 0) break;
        writeAll(out.fd, chunk.data(), static_cast<std::size_t>(n), resolved);
      }
      ::fchmod(out.fd, ownerExecutable ? 0755 : 0644);
      anyFile = true;
    }
    if (!anyFile) throw UpdateError("Zip contained no files to extract");
  } catch (...) {
    deleteRecursively(staging);
    throw;
  }
  try {
    // Only now is the target touched, with the archive closed and its entries unpacked. The
    // staging folder is removed on success and on failure.
    mergeDirectoryContents(staging, target);
  } catch (...) {
    deleteRecursively(staging);
    throw;
  }
  deleteRecursively(staging);
}

}  // namespace tavo::launcher
