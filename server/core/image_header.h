#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tavo::core {

// The size an image file declares in its header. A decoder allocates the whole picture from these numbers
// before it reads a single pixel, so a file of a few hundred kilobytes can ask for gigabytes; callers that
// decode pictures from outside read this first and refuse what is too large.
struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
  bool operator==(const ImageDimensions&) const = default;
};

// The dimensions from the header of a JPEG, PNG, BMP, WebP, TIFF, Sun raster or PNM (P1 to P6) file, read
// without decoding it. nullopt for any other format and for a header that is cut short, malformed or declares
// an empty side: a picture whose size cannot be known beforehand is not to be decoded.
std::optional<ImageDimensions> readImageDimensions(std::span<const std::uint8_t> bytes);

}  // namespace tavo::core
