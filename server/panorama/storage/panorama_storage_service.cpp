/*
 * Keeps finished panoramas as files whose names carry the capture instant, so the folder itself is
 * the index. An image is first written under a hidden temporary name with writeTemporary, then
 * publish moves it to its final name, and cleanup removes a temporary that is left. latest parses
 * the names back to find the newest image, and its result is what read takes to load the bytes.
 * Paths are built from checked IDs below a root fixed at construction.
 */
#include "panorama/storage/panorama_storage_service.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/logging.h"
#include "core/write_failure.h"

namespace tavo::panorama {
namespace fs = std::filesystem;
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

// Without dots and separators an ID stays a single path component, so it cannot lead out of the
// device folder. The explicit ranges do not depend on the locale.
bool isJobId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string fileNameOf(Instant capturedAt) {
  auto name = instantText(capturedAt);
  // Windows does not allow colons in file names; parseFilesystemSafeInstant turns these dashes
  // back.
  std::replace(name.begin(), name.end(), ':', '-');
  return name + ".jpg";
}

[[noreturn]] void raise(const std::string& what, const fs::path& path, const std::error_code& error) {
  throw PanoramaStorageError(what + " " + path.string() + ": " + error.message());
}

}  // namespace

std::string PanoramaImageMetadata::toString() const {
  return "PanoramaImageMetadata[filename=" + filename + ", capturedAt=" + instantText(capturedAt) +
         ", sizeBytes=" + std::to_string(sizeBytes) + "]";
}

std::string PanoramaStorageService::unquote(const std::string& value) {
  // The size test matters for a lone quote, which is first and last character at once.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

PanoramaStorageService::PanoramaStorageService(const std::string& userDataFolder) {
  auto folder = unquote(userDataFolder);
  if (folder.empty()) folder = ".";
  // Normalizing here lets read compare parent folders as plain paths, without "." or ".." in the
  // root.
  root_ = (fs::absolute(folder) / "recordings" / "panorama").lexically_normal();
}

fs::path PanoramaStorageService::directory(std::int64_t projectId, std::int64_t deviceId) const {
  if (projectId < 0 || deviceId < 0) throw std::invalid_argument("Project and device IDs must be non-negative");
  return root_ / std::to_string(projectId) / std::to_string(deviceId);
}

fs::path PanoramaStorageService::temporaryPath(std::int64_t projectId, std::int64_t deviceId,
                                               const std::string& jobId) const {
  if (!isJobId(jobId)) throw std::invalid_argument("Invalid panorama job ID");
  // The name ends in .jpg, yet latest skips it because ".<id>.tmp" is no instant. Lying in the
  // target folder lets publish use a rename.
  return directory(projectId, deviceId) / ("." + jobId + ".tmp.jpg");
}

fs::path PanoramaStorageService::writeTemporary(const fs::path& temporary, const JpegBytes& jpeg) const {
  if (jpeg.empty()) throw std::invalid_argument("jpeg must not be empty");
  std::error_code error;
  fs::create_directories(temporary.parent_path(), error);
  if (error) raise("Could not create", temporary.parent_path(), error);
  try {
    core::writeWholeFile(temporary, {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
  } catch (const std::runtime_error& error) {
    // Keeps the text and changes the type, so a write failure reaches the caller as a storage
    // error.
    throw PanoramaStorageError(error.what());
  }
  return temporary;
}

fs::path PanoramaStorageService::publish(const fs::path& temporary, std::int64_t projectId, std::int64_t deviceId,
                                         Instant capturedAt) const {
  auto folder = directory(projectId, deviceId);
  std::error_code error;
  // An existing folder is no error here.
  fs::create_directories(folder, error);
  if (error) raise("Could not create", folder, error);
  auto target = folder / fileNameOf(capturedAt);
  // On POSIX a rename replaces a file that already has this name, so of two images with the same
  // instant the later one stays.
  fs::rename(temporary, target, error);
  if (error == std::errc::cross_device_link) {
    // No atomic rename here: a plain move, which never replaces an image.
    error.clear();
    // With copy_options::none an existing target is an error, and the temporary file is then kept.
    fs::copy_file(temporary, target, fs::copy_options::none, error);
    if (!error) fs::remove(temporary, error);
  }
  if (error) raise("Could not publish", target, error);
  return target;
}

void PanoramaStorageService::cleanup(const std::optional<fs::path>& temporary) const {
  if (!temporary) return;
  std::error_code error;
  // A missing file sets no error, so cleaning up twice, or after a publish, does nothing.
  fs::remove(*temporary, error);
  if (error) {
    logger().warn("Could not clean panorama temporary file %s: %s", temporary->string(), error.message());
  }
}

std::optional<Instant> PanoramaStorageService::parseFilesystemSafeInstant(const std::string& text) {
  // Nineteen characters reach through the seconds. "2025-03-14T09-26-53.589Z" has dashes at 13 and
  // 16 and is joined again from "2025-03-14T09", "26" and "53.589Z".
  if (text.size() >= 19 && text[13] == '-' && text[16] == '-') {
    return parseInstant(text.substr(0, 13) + ":" + text.substr(14, 2) + ":" + text.substr(17));
  }
  return parseInstant(text);
}

std::optional<PanoramaImageMetadata> PanoramaStorageService::metadata(const fs::path& path) const {
  auto name = path.filename().string();
  // The comparison is case-sensitive, so a name ending in ".JPG" is not listed.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) return std::nullopt;
  auto capturedAt = parseFilesystemSafeInstant(name.substr(0, name.size() - 4));
  if (!capturedAt) return std::nullopt;
  std::error_code error;
  auto size = fs::file_size(path, error);
  // A file that vanishes during the listing is skipped instead of failing the whole search.
  if (error) return std::nullopt;
  return PanoramaImageMetadata{name, *capturedAt, static_cast<std::int64_t>(size)};
}

std::optional<PanoramaImageMetadata> PanoramaStorageService::latest(std::int64_t projectId,
                                                                    std::int64_t deviceId) const {
  auto folder = directory(projectId, deviceId);
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  std::optional<PanoramaImageMetadata> newest;
  fs::directory_iterator entries(folder, error);
  if (error) raise("Could not list", folder, error);
  // A failed increment makes the iterator equal to the end, so the loop stops and `error` is
  // tested after it. An error from is_regular_file does not last, as the next increment overwrites
  // it.
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (!entries->is_regular_file(error)) continue;
    auto found = metadata(entries->path());
    // Strictly later wins; for equal instants, such as "53Z" and "53.000Z", the one listed first
    // stays.
    if (found && (!newest || found->capturedAt > newest->capturedAt)) newest = std::move(found);
  }
  if (error) raise("Could not list", folder, error);
  return newest;
}

JpegBytes PanoramaStorageService::read(const PanoramaImageMetadata& metadata, std::int64_t projectId,
                                       std::int64_t deviceId) const {
  auto folder = directory(projectId, deviceId);
  auto candidate = (folder / metadata.filename).lexically_normal();
  std::error_code error;
  // "../18/x.jpg" normalizes to another parent and is refused. "." still has the folder as its
  // parent, so the regular-file test is what stops it.
  if (candidate.parent_path() != folder || !fs::is_regular_file(candidate, error)) {
    throw PanoramaStorageError("Panorama image is no longer available");
  }
  std::ifstream in(candidate, std::ios::binary);
  // The file may disappear between the check and the opening, which gives the same message.
  if (!in) throw PanoramaStorageError("Panorama image is no longer available");
  JpegBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PanoramaStorageError("Could not read " + candidate.string());
  return bytes;
}

}  // namespace tavo::panorama
