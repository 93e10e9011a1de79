#include "core/image_header.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tavo::core {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool startsWith(Bytes bytes, std::string_view prefix, std::size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::optional<std::uint32_t> bigEndian(Bytes bytes, std::size_t at, std::size_t width) {
  if (bytes.size() < at + width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

std::optional<std::uint32_t> littleEndian(Bytes bytes, std::size_t at, std::size_t width) {
  if (bytes.size() < at + width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

std::optional<ImageDimensions> nonEmpty(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return ImageDimensions{*width, *height};
}

// The IHDR chunk must come first.
std::optional<ImageDimensions> png(Bytes bytes) {
  if (!startsWith(bytes, "IHDR", 12)) return std::nullopt;
  return nonEmpty(bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4));
}

// The first start-of-frame segment, as the decoder takes it; a scan before any frame is no picture.
std::optional<ImageDimensions> jpeg(Bytes bytes) {
  std::size_t at = 2;
  while (at < bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) return std::nullopt;
    std::uint8_t marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // segments without a length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // end of image, or a scan
    auto length = bigEndian(bytes, at, 2);
    if (!length || *length < 2) return std::nullopt;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // A height of 0 leaves it to a later DNL segment, which the decoder does not support.
      return nonEmpty(bigEndian(bytes, at + 5, 2), bigEndian(bytes, at + 3, 2));
    }
    at += *length;
  }
  return std::nullopt;
}

// The core header (12 bytes, 16-bit sides) or any of the later ones (32-bit sides, a negative height for rows
// stored top-down).
std::optional<ImageDimensions> bmp(Bytes bytes) {
  auto headerSize = littleEndian(bytes, 14, 4);
  if (!headerSize) return std::nullopt;
  if (*headerSize == 12) return nonEmpty(littleEndian(bytes, 18, 2), littleEndian(bytes, 20, 2));
  if (*headerSize < 36) return std::nullopt;
  auto width = littleEndian(bytes, 18, 4);
  auto height = littleEndian(bytes, 22, 4);
  if (!width || !height) return std::nullopt;
  auto signedWidth = static_cast<std::int32_t>(*width);
  auto signedHeight = static_cast<std::int64_t>(static_cast<std::int32_t>(*height));
  if (signedWidth <= 0) return std::nullopt;
  auto rows = signedHeight < 0 ? -signedHeight : signedHeight;
  if (rows > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  return nonEmpty(static_cast<std::uint32_t>(signedWidth), static_cast<std::uint32_t>(rows));
}

std::optional<ImageDimensions> webp(Bytes bytes) {
  if (startsWith(bytes, "VP8X", 12)) {
    auto width = littleEndian(bytes, 24, 3);
    auto height = littleEndian(bytes, 27, 3);
    if (!width || !height) return std::nullopt;
    return nonEmpty(*width + 1, *height + 1);
  }
  if (startsWith(bytes, "VP8L", 12)) {
    if (bytes.size() < 21 || bytes[20] != 0x2F) return std::nullopt;
    auto packed = littleEndian(bytes, 21, 4);
    if (!packed) return std::nullopt;
    return nonEmpty((*packed & 0x3FFF) + 1, ((*packed >> 14) & 0x3FFF) + 1);
  }
  if (startsWith(bytes, "VP8 ", 12)) {
    // A key frame's start code, then 14-bit sides (the two top bits are a scale the decoder does not apply).
    if (bytes.size() < 30 || bytes[23] != 0x9D || bytes[24] != 0x01 || bytes[25] != 0x2A) return std::nullopt;
    auto width = littleEndian(bytes, 26, 2);
    auto height = littleEndian(bytes, 28, 2);
    if (!width || !height) return std::nullopt;
    return nonEmpty(*width & 0x3FFF, *height & 0x3FFF);
  }
  return std::nullopt;
}

// The first directory's width and length. A tag that occurs twice counts with its larger value, so that no
// reading of the file is larger than the one checked.
std::optional<ImageDimensions> tiff(Bytes bytes) {
  bool big = bytes[0] == 'M';
  auto read = [&](std::size_t at, std::size_t width) {
    return big ? bigEndian(bytes, at, width) : littleEndian(bytes, at, width);
  };
  auto directory = read(4, 4);
  if (!directory) return std::nullopt;
  auto count = read(*directory, 2);
  if (!count) return std::nullopt;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> length;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::size_t entry = std::size_t{*directory} + 2 + std::size_t{i} * 12;
    auto tag = read(entry, 2);
    auto type = read(entry + 2, 2);
    if (!tag || !type) return std::nullopt;
    if (*tag != 256 && *tag != 257) continue;
    std::optional<std::uint32_t> value;
    if (*type == 3) value = read(entry + 8, 2);  // SHORT
    if (*type == 4) value = read(entry + 8, 4);  // LONG
    if (!value) return std::nullopt;
    auto& slot = *tag == 256 ? width : length;
    slot = std::max(slot.value_or(0), *value);
  }
  return nonEmpty(width, length);
}

std::optional<ImageDimensions> sunRaster(Bytes bytes) {
  auto width = bigEndian(bytes, 4, 4);
  auto height = bigEndian(bytes, 8, 4);
  if (!width || !height || static_cast<std::int32_t>(*width) <= 0 || static_cast<std::int32_t>(*height) <= 0) {
    return std::nullopt;
  }
  return nonEmpty(width, height);
}

bool isBlank(std::uint8_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// "P1" to "P6", then width and height as decimal numbers between blanks and "#" comments. As the decoder reads
// them, the one character after a number ends it whatever it is: "2#9" is 2, then 9.
std::optional<ImageDimensions> pnm(Bytes bytes) {
  std::size_t at = 2;
  auto number = [&]() -> std::optional<std::uint32_t> {
    while (at < bytes.size()) {
      auto c = bytes[at];
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else if (isBlank(c)) {
        ++at;
      } else {
        break;
      }
    }
    if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      value = value * 10 + (bytes[at++] - '0');
      if (value > INT32_MAX) return std::nullopt;
    }
    if (at < bytes.size()) ++at;
    return static_cast<std::uint32_t>(value);
  };
  auto width = number();
  auto height = number();
  return nonEmpty(width, height);
}

}  // namespace

std::optional<ImageDimensions> readImageDimensions(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return png(bytes);
  if (startsWith(bytes, "\xFF\xD8\xFF")) return jpeg(bytes);
  if (startsWith(bytes, "BM")) return bmp(bytes);
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return webp(bytes);
  if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4))) {
    return tiff(bytes);
  }
  if (startsWith(bytes, "\x59\xA6\x6A\x95")) return sunRaster(bytes);
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' && isBlank(bytes[2])) {
    return pnm(bytes);
  }
  return std::nullopt;
}

}  // namespace tavo::core
