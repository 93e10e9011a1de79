/*
 * Turns an uploaded Base64 picture into a small JPEG, checks preset commands, parses metadata
 * filters and draws presets for a random play. An upload passes through checks ordered from cheap
 * to costly, and the decoded picture then goes through the same fitting code that fitPreview uses.
 * The selection builds on the device lookup, which it runs again for every preset in each draw.
 * Nothing here keeps state between calls apart from a logger, and the random generator belongs to
 * the caller.
 */
#include "rest/project/preset_rules.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>

#include "core/base64.h"
#include "core/image_header.h"
#include "core/logging.h"
#include "detection/image_manipulation.h"
#include "devices/motion_image_writer.h"
#include "rest/errors.h"

namespace tavo::rest::preset_rules {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.rest.presets");
  return logger;
}

// Being [[noreturn]], it lets callers dereference an optional right after the check that refuses
// an empty one.
[[noreturn]] void refusePreview(const char* message) {
  log().error("%s", message);
  throw BadRequestError(message);
}

// The cast cuts fractions off instead of rounding: 640 x 361 is scaled by 360/361 to 638.2 x 360
// and gives 638 x 360. A very flat picture can therefore end with a side of 0.
cv::Size fittedSize(const cv::Mat& picture) {
  auto size = detection::ImageManipulation::calculateNewDimensions(cv::Size2d(picture.cols, picture.rows),
                                                                   cv::Size2d(kPreviewWidth, kPreviewHeight));
  return cv::Size(static_cast<int>(size.width), static_cast<int>(size.height));
}

// Leading and trailing characters up to the blank, control characters included.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

}  // namespace

cv::Mat fitPreview(const cv::Mat& picture) {
  auto size = fittedSize(picture);
  // The returned cv::Mat shares its pixels with the argument in this case, so writing to one
  // changes the other.
  if (size.width == picture.cols && size.height == picture.rows) return picture;
  return detection::ImageManipulation::resizeToMaxSize(picture, cv::Size(kPreviewWidth, kPreviewHeight));
}

std::vector<std::uint8_t> encodePreview(const cv::Mat& picture) {
  return devices::MotionImageWriter(fitPreview(picture), false).jpegData();
}

std::vector<std::uint8_t> checkAndFixPreviewImage(std::string_view previewBase64) {
  auto bytes = core::decodeBase64WithOptionalPadding(previewBase64);
  if (!bytes) refusePreview("Preview image is invalid or too small");
  // The limit applies to the decoded bytes, not to the Base64 text, which is about a third longer.
  if (bytes->size() > kMaxPreviewBytes) refusePreview("Preview image is too large");
  auto declared = core::readImageDimensions(*bytes);
  if (!declared) refusePreview("Preview image is invalid or too small");
  // Must stay ahead of imdecode, which allocates for the full declared size. 4096 x 4096 still
  // passes, 4097 x 4096 does not.
  if (declared->pixels() > kMaxPreviewPixels) refusePreview("Preview image is too large");
  cv::Mat picture;
  // imdecode reports a bad file either by throwing or by returning an empty picture; both end in
  // the same refusal below.
  try {
    picture = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    picture = cv::Mat();
  }
  if (picture.empty()) refusePreview("Preview image is invalid or too small");
  auto size = fittedSize(picture);
  // Checked before scaling: a side that would have no pixels at all cannot be scaled to.
  if (size.width < kMinPreviewSide || size.height < kMinPreviewSide)
    refusePreview("Preview image is invalid or too small");
  return encodePreview(picture);
}

void checkCommandPositions(const std::vector<db::PresetCommand>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto* move = std::get_if<db::MoveCameraToPositionPresetCommand>(&commands[i]);
    // Other kinds of command are skipped but still counted, so the number in the message is the
    // place in the whole list.
    if (!move) continue;
    if (auto fault = db::impossiblePosition(*move)) {
      throw BadRequestError("Command " + std::to_string(i + 1) + " (" + std::string(db::commandType(commands[i])) +
                            "): " + *fault);
    }
  }
}

std::map<std::string, std::string> parseMetadataParamString(const std::optional<std::string>& value,
                                                            std::string_view parameterName) {
  std::map<std::string, std::string> pairs;
  if (!value) return pairs;
  std::string_view rest(*value);
  while (!rest.empty()) {
    auto separator = rest.find(';');
    // Without a further ";" the separator is npos and substr takes all that is left; the next line
    // then empties the rest, which ends the loop.
    auto part = trimmed(rest.substr(0, separator));
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    if (part.empty()) continue;
    // Only the first "=" splits, so "a=b=c" gives the key "a" with the value "b=c".
    auto equals = part.find('=');
    auto key = equals == std::string_view::npos ? std::string_view() : trimmed(part.substr(0, equals));
    auto pairValue = equals == std::string_view::npos ? std::string_view() : trimmed(part.substr(equals + 1));
    // A part without "=" left both views empty above and is refused here together with "=x" and
    // "x=".
    if (key.empty() || pairValue.empty()) {
      throw BadRequestError(std::string(parameterName) + " must be provided as key=value;key2=value2, got: '" +
                            std::string(part) + "'");
    }
    // A repeated key overwrites the earlier value: "a=1;a=2" gives a=2.
    pairs[std::string(key)] = std::string(pairValue);
  }
  return pairs;
}

std::set<std::int64_t> referencedIncludedDevices(const db::PresetEntity& preset,
                                                 const std::vector<std::int64_t>& included) {
  std::set<std::int64_t> devices;
  for (const auto& command : preset.getCommands()) {
    auto deviceId = db::referencedDeviceId(command);
    if (deviceId && std::find(included.begin(), included.end(), *deviceId) != included.end()) {
      devices.insert(*deviceId);
    }
  }
  return devices;
}

// The result points into `presets`, which must outlive it and stay unmodified. A count of zero or
// less gives an empty result.
std::vector<const db::PresetEntity*> selectPresetsForDifferentDevices(const std::vector<db::PresetEntity>& presets,
                                                                      const std::vector<std::int64_t>& included,
                                                                      int count, std::mt19937_64& random) {
  std::vector<const db::PresetEntity*> chosen;
  std::set<std::int64_t> used;
  for (int draw = 0; draw < count; ++draw) {
    std::vector<const db::PresetEntity*> candidates;
    for (const auto& preset : presets) {
      auto devices = referencedIncludedDevices(preset, included);
      // False for an empty set, so a preset that names no included device is never a candidate.
      if (std::any_of(devices.begin(), devices.end(), [&](std::int64_t id) { return !used.contains(id); })) {
        candidates.push_back(&preset);
      }
    }
    // Also protects the next line, where size() - 1 would wrap around for an empty list.
    if (candidates.empty()) break;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    const auto* preset = candidates[pick(random)];
    chosen.push_back(preset);
    auto devices = referencedIncludedDevices(*preset, included);
    // All included devices of the choice count as used, so it cannot be drawn twice. With presets
    // on {1} and {1, 2}, drawing the second first ends the selection after one, while drawing the
    // first leaves the second eligible through device 2.
    used.insert(devices.begin(), devices.end());
  }
  return chosen;
}

}  // namespace tavo::rest::preset_rules
