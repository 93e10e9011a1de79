#pragma once

// Helpers for the preview tests: test pictures and a look inside the JPEG bytes.

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.h"

namespace tavo::rest::socket::testing {

// A picture that compresses badly, so that previews of it are big.
inline cv::Mat noiseFrame(int width, int height, int seed = 1) {
  cv::Mat frame(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  return frame;
}

// The first quantizer value (the luminance DC entry) of the JPEG's first quantization table.
inline std::optional<int> firstQuantizer(const std::vector<unsigned char>& jpeg) {
  for (std::size_t i = 0; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return jpeg[i + 5];  // marker, 2 length bytes, precision/table id
  }
  return std::nullopt;
}

// What the standard encoder puts there for `quality`: the base value 16 scaled as its quality setting scales.
inline int expectedFirstQuantizer(int quality) {
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((16 * scale + 50) / 100, 1, 255);
}

// The JPEG bytes of a "data:image/jpeg;base64," URL, or nothing when it is not one.
inline std::optional<std::vector<unsigned char>> jpegOfDataUrl(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  auto bytes = core::decodeBase64(std::string_view(url).substr(prefix.size()));
  if (!bytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

}  // namespace tavo::rest::socket::testing
