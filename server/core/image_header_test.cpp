/*
 * Assembles small image headers byte by byte and checks what readImageDimensions answers for them.
 * The helpers put each field at the offset where the reader looks for it and fill the rest with
 * placeholder bytes, so the results are headers rather than decodable pictures. A single table
 * pairs byte strings with the expected size, or with nullopt where a header is cut short,
 * malformed, empty-sided or of a format the reader does not take.
 */
#include "core/image_header.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tavo::core {
namespace {

// Works on the string's own length, so zero bytes inside a header survive; literals that contain
// them must therefore be built with an explicit length.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Each cast keeps the low eight bits: 640 (0x280) becomes 00 00 02 80.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string le32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// Signature (8 bytes) and chunk length (4) put the chunk name at offset 12, the width at 16 and
// the height at 20. Cutting the result to 22 bytes thus ends it inside the height.
std::string png(std::uint32_t width, std::uint32_t height, const std::string& chunk = "IHDR") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(width) + be32(height) + std::string(5, '\0');
}

// The 12 filler bytes after "BM" bring the header size to offset 14, the width to 18 and the
// height to 22.
std::string bmp(std::uint32_t headerSize, std::uint32_t width, std::uint32_t height) {
  return "BM" + std::string(12, '\0') + le32(headerSize) + le32(width) + le32(height) + std::string(28, '\0');
}

// SOI, an APP0 segment to skip, a quantisation table, then the frame header.
std::string jpeg(std::uint16_t width, std::uint16_t height, char frameMarker = '\xC0') {
  // The segment length 0x0010 counts its own two bytes: 2 + 5 for "JFIF" and its zero + 9 filler =
  // 16. The reader skips by this number, so it must match.
  std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\0", 9) + std::string(9, '\0');
  // Height comes before width here. Length 0x11 is 17: 2 for itself, 1 for the precision, 4 for
  // the sides, 10 filler.
  std::string frame = std::string("\xFF", 1) + frameMarker + std::string("\x00\x11\x08", 3) +
                      static_cast<char>(height >> 8) + static_cast<char>(height) + static_cast<char>(width >> 8) +
                      static_cast<char>(width) + std::string(10, '\x01');
  // The doubled 0xFF exercises the skipping of fill bytes. The frame's marker starts at offset 26,
  // so a cut at 30 keeps its length but loses its sides.
  return std::string("\xFF\xD8", 2) + app0 + std::string("\xFF\xFF\xDB\x00\x03\x00", 6) + frame;
}

// Entries are {tag, type, value} and are written in the order given, unsorted and with duplicates
// kept. The directory follows the 8-byte file header directly, hence the offset 8.
std::string tiff(bool bigEndianOrder, std::vector<std::array<std::uint32_t, 3>> entries) {
  auto u16 = [&](std::uint32_t v) {
    return bigEndianOrder ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                          : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto u32 = [&](std::uint32_t v) { return bigEndianOrder ? be32(v) : le32(v); };
  std::string file = bigEndianOrder ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  file += u32(8) + u16(static_cast<std::uint32_t>(entries.size()));
  for (auto [tag, type, value] : entries) {
    // A SHORT occupies the first two bytes of the four-byte value field in both byte orders, so
    // its padding goes behind it.
    file += u16(tag) + u16(type) + u32(1) + (type == 3 ? u16(value) + u16(0) : u32(value));
  }
  return file + u32(0);
}

TEST(ImageHeaderTest, ReadsTheDeclaredSizeOfEveryKnownFormat) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<ImageDimensions> expected;
  };
  // The height bytes 68 C1 read as 0xC168; masked with 0x3FFF they leave 0x168, which is 360.
  std::string vp8 = "RIFF" + le32(30) + "WEBPVP8 " + le32(18) + std::string("\x10\x02\x00\x9D\x01\x2A", 6) +
                    std::string("\x80\x02", 2) + std::string("\x68\xC1", 2);  // 640, 360 with a scale bit set
  // Both sides are stored less one in 14 bits each, so 639 and 359 stand for 640 x 360.
  std::string vp8l = "RIFF" + le32(30) + "WEBPVP8L" + le32(10) + "\x2F" + le32((639u) | (359u << 14));
  // The 24-bit sides are also stored less one: 2F 75 00 is 0x752F, or 29999.
  std::string vp8x = "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + std::string(4, '\0') +
                     std::string("\x2F\x75\x00\x2F\x75\x00", 6);  // 30000 x 30000
  // With the marker 0xC4 the segment is skipped as a table: its length of 17 leads from offset 28
  // to 45, past the cut at 40, and the search ends without a frame. The BMP height 0x80000000 is
  // -2147483648 as a signed number, whose magnitude fits only because the reader negates it in 64
  // bits.
  const Case cases[] = {
      {"a bomb of a PNG", png(30000, 30000), ImageDimensions{30000, 30000}},
      {"a small PNG", png(640, 360), ImageDimensions{640, 360}},
      {"a PNG whose first chunk is not the header", png(640, 360, "IDAT"), std::nullopt},
      {"a PNG that ends inside its header", png(640, 360).substr(0, 22), std::nullopt},
      {"a PNG with an empty side", png(0, 360), std::nullopt},
      {"a baseline JPEG", jpeg(1920, 1080), ImageDimensions{1920, 1080}},
      {"a progressive JPEG", jpeg(65535, 65535, '\xC2'), ImageDimensions{65535, 65535}},
      {"a JPEG that leaves its height to a DNL segment", jpeg(1920, 0), std::nullopt},
      {"a JPEG whose huffman table looks like a frame", jpeg(1920, 1080, '\xC4').substr(0, 40), std::nullopt},
      {"a JPEG cut before its frame", jpeg(1920, 1080).substr(0, 30), std::nullopt},
      {"a JPEG with a scan before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},
      {"a JPEG with garbage between segments", std::string("\xFF\xD8\xFF\xE0\x00\x02junk", 10), std::nullopt},
      {"a BMP with a 40-byte header", bmp(40, 800, 600), ImageDimensions{800, 600}},
      {"a BMP stored top-down", bmp(40, 800, static_cast<std::uint32_t>(-600)), ImageDimensions{800, 600}},
      {"a BMP whose height is the most negative number", bmp(40, 800, 0x80000000u), ImageDimensions{800, 0x80000000u}},
      {"a BMP with a negative width", bmp(40, static_cast<std::uint32_t>(-800), 600), std::nullopt},
      {"a BMP core header", "BM" + std::string(12, '\0') + le32(12) + std::string("\x20\x03\x58\x02", 4),
       ImageDimensions{800, 600}},
      {"a BMP header of an unknown size", bmp(20, 800, 600), std::nullopt},
      {"a lossy WebP", vp8, ImageDimensions{640, 360}},
      {"a lossless WebP", vp8l, ImageDimensions{640, 360}},
      {"an extended WebP", vp8x, ImageDimensions{30000, 30000}},
      {"a lossy WebP without its start code", vp8.substr(0, 23) + "xyz" + vp8.substr(26), std::nullopt},
      {"a TIFF in Intel order", tiff(false, {{256, 3, 1024}, {257, 4, 768}}), ImageDimensions{1024, 768}},
      {"a TIFF in Motorola order", tiff(true, {{257, 3, 768}, {256, 4, 1024}}), ImageDimensions{1024, 768}},
      {"a TIFF that names its width twice", tiff(false, {{256, 4, 10}, {256, 4, 100000}, {257, 4, 10}}),
       ImageDimensions{100000, 10}},
      {"a TIFF without a length", tiff(false, {{256, 4, 1024}}), std::nullopt},
      {"a TIFF whose width is of an odd type", tiff(false, {{256, 16, 1024}, {257, 4, 768}}), std::nullopt},
      {"a TIFF whose directory lies beyond its end", std::string("II*\0", 4) + le32(4000), std::nullopt},
      {"a Sun raster", "\x59\xA6\x6A\x95" + be32(320) + be32(240) + std::string(20, '\0'), ImageDimensions{320, 240}},
      {"a binary PPM with a comment", "P6\n# made by hand\n 320\t240\n255\n", ImageDimensions{320, 240}},
      {"an ASCII PBM", "P1 8 2 0 1 0 1 0 1 0 1", ImageDimensions{8, 2}},
      {"a PBM whose width ends in a comment sign", std::string("P4 2#9\0\0\n3\n", 11), ImageDimensions{2, 9}},
      {"a PGM whose width does not fit", "P5 99999999999 2 255\n", std::nullopt},
      {"a PGM without a height", "P5 640", std::nullopt},
      {"a PAM, whose header is not read", "P7\nWIDTH 4\nHEIGHT 4\nENDHDR\n", std::nullopt},
      {"a GIF", "GIF89a\x10\x00\x10\x00", std::nullopt},
      {"a JPEG 2000 code stream", std::string("\xFF\x4F\xFF\x51", 4) + std::string(40, '\0'), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  // The description is printed on failure, since the bytes alone would not tell which case it was.
  for (const auto& c : cases) EXPECT_EQ(readImageDimensions(bytesOf(c.bytes)), c.expected) << c.what;
}

}  // namespace
}  // namespace tavo::core
