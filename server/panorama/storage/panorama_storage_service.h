#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panorama/panorama_instant.h"
#include "panorama/panorama_stitch_result.h"

namespace tavo::panorama {

// An input/output failure of the image store.
class PanoramaStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One stored panorama: its file name, the instant the name encodes, and its size when it was listed.
struct PanoramaImageMetadata {
  std::string filename;
  Instant capturedAt;
  std::int64_t sizeBytes = 0;

  std::string toString() const;
  bool operator==(const PanoramaImageMetadata&) const = default;
};

// The finished panoramas as JPEG files, one folder per project and device below recordings/panorama of the
// user-data folder, named by their capture instant. A job writes a temporary file beside them and publishes it
// by a rename, so a reader never sees half an image. Stateless apart from the root; callable from any thread.
class PanoramaStorageService {
 public:
  // `userDataFolder` as configured: one pair of surrounding double quotes is dropped, a relative folder is
  // taken from the working folder now.
  explicit PanoramaStorageService(const std::string& userDataFolder);

  const std::filesystem::path& root() const { return root_; }

  // Throws std::invalid_argument "Project and device IDs must be non-negative".
  std::filesystem::path directory(std::int64_t projectId, std::int64_t deviceId) const;
  // Throws std::invalid_argument "Invalid panorama job ID" unless the id is letters, digits and dashes.
  std::filesystem::path temporaryPath(std::int64_t projectId, std::int64_t deviceId, const std::string& jobId) const;
  // Throws std::invalid_argument "jpeg must not be empty", PanoramaStorageError when writing fails.
  std::filesystem::path writeTemporary(const std::filesystem::path& temporary, const JpegBytes& jpeg) const;
  // Moves the temporary file to its final name; PanoramaStorageError when that fails.
  std::filesystem::path publish(const std::filesystem::path& temporary, std::int64_t projectId, std::int64_t deviceId,
                                Instant capturedAt) const;
  // Deletes the file when there is one; a failure is logged, never thrown.
  void cleanup(const std::optional<std::filesystem::path>& temporary) const;
  // The newest image by its instant; none without a folder. PanoramaStorageError when listing fails.
  std::optional<PanoramaImageMetadata> latest(std::int64_t projectId, std::int64_t deviceId) const;
  // The image's bytes; PanoramaStorageError "Panorama image is no longer available" when the file is gone or
  // lies outside the device folder.
  JpegBytes read(const PanoramaImageMetadata& metadata, std::int64_t projectId, std::int64_t deviceId) const;

  // "2025-03-14T09-26-53.589Z" (the file-name form) or the plain ISO form; none when it does not parse.
  static std::optional<Instant> parseFilesystemSafeInstant(const std::string& text);
  static std::string unquote(const std::string& value);

 private:
  std::optional<PanoramaImageMetadata> metadata(const std::filesystem::path& path) const;

  std::filesystem::path root_;
};

}  // namespace tavo::panorama
