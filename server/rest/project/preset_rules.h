#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/preset_entity.h"

// The rules of the preset resource that need no server: preview pictures, the metadata filter syntax and the
// choice of presets for a random play.
namespace tavo::rest::preset_rules {

inline constexpr std::size_t kMaxPreviewBytes = 1048576;
inline constexpr int kPreviewWidth = 640;
inline constexpr int kPreviewHeight = 360;
inline constexpr int kMinPreviewSide = 10;
// What an uploaded picture may declare in its header: 16 megapixels, 48 MiB once decoded. A file of 1 MiB can
// declare far more, and the decoder would allocate it all before reading a pixel.
inline constexpr std::uint64_t kMaxPreviewPixels = 4096 * 4096;

// The picture fitted into 640 x 360 with its aspect ratio kept; one that fits comes back as it is.
cv::Mat fitPreview(const cv::Mat& picture);
// The JPEG (quality 30) of the picture fitted into 640 x 360.
std::vector<std::uint8_t> encodePreview(const cv::Mat& picture);
// The bytes to store for an uploaded preview: Base64 (padding optional) of an image file of at most 1 MiB that
// declares at most 16 megapixels and whose fitted picture is at least 10 x 10. Throws BadRequestError "Preview
// image is too large" or "Preview image is invalid or too small" (also for a format whose size cannot be read
// before decoding).
std::vector<std::uint8_t> checkAndFixPreviewImage(std::string_view previewBase64);

// Refuses commands with a position no camera can take: throws BadRequestError naming the first such command and
// its field, e.g. "Command 2 (CAMPOS): pan 1e308 is beyond a full turn" (commands counted from 1).
void checkCommandPositions(const std::vector<db::PresetCommand>& commands);

// key=value pairs separated by ";"; an absent or blank text gives none. Throws BadRequestError naming the
// parameter at the first malformed pair.
std::map<std::string, std::string> parseMetadataParamString(const std::optional<std::string>& value,
                                                            std::string_view parameterName);

// The devices the preset's commands name that are in `included`.
std::set<std::int64_t> referencedIncludedDevices(const db::PresetEntity& preset,
                                                 const std::vector<std::int64_t>& included);

// At most `count` presets drawn one after another, each bringing at least one included device that no earlier
// choice moved; uniform among the candidates of each draw.
std::vector<const db::PresetEntity*> selectPresetsForDifferentDevices(const std::vector<db::PresetEntity>& presets,
                                                                      const std::vector<std::int64_t>& included,
                                                                      int count, std::mt19937_64& random);

// The resource's one generator, seeded anew at each start and shared by concurrent plays.
class SharedRandom {
 public:
  SharedRandom() : random_(std::random_device{}()) {}
  template <typename Use>
  auto with(Use&& use) {
    std::lock_guard lock(mutex_);
    return use(random_);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 random_;
};

}  // namespace tavo::rest::preset_rules
