/*
 * Exercises the preset rules through their public functions: preview uploads, metadata filters and
 * the random selection. Pictures are made in memory, encoded to Base64 and sent through
 * checkAndFixPreviewImage, and the result is decoded again to compare its size. Refusals are
 * compared by their exact message, so changing the wording of an error breaks these tests. The
 * oversized pictures come from a hand-written PNG encoder, because building them as a cv::Mat
 * would need the very memory the pixel limit is there to save.
 */
#include "rest/project/preset_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <opencv2/imgcodecs.hpp>

#include "core/base64.h"
#include "db/test_support.h"
#include "rest/errors.h"

namespace tavo::rest::preset_rules {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Catches BadRequestError alone; an exception of another type escapes and fails the test. "no
// error" makes a missing refusal show up as a text mismatch.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const BadRequestError& error) {
    return error.what();
  }
  return "no error";
}

// cv::Mat takes rows before columns, hence the height first.
std::string pngBase64(int width, int height) {
  std::vector<std::uint8_t> png;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 90, 200)), png);
  return core::encodeBase64(png);
}

// Bytes that cannot be decoded give 0 x 0, which matches none of the expected sizes.
cv::Size storedSize(const std::vector<std::uint8_t>& jpeg) {
  auto picture = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  return {picture.cols, picture.rows};
}

TEST(PresetPreviewTest, UploadsAreFittedIntoThePreviewBoxAsJpeg) {
  struct Case {
    int width, height;
    cv::Size stored;  // empty: refused as too small
  };
  // The scale is the smaller of 640/width and 360/height, and small pictures are not enlarged.
  // 2000 x 1000 is scaled by 0.32 to 640 x 320. 3000 x 40 comes to 8.5 rows and 10000 x 10 to
  // 0.64, cut to 8 and 0, both under the minimum of 10. 9 x 9 is too small as it stands, and 10 x
  // 10 is just enough.
  const std::vector<Case> cases = {
      {1920, 1080, {640, 360}}, {2000, 1000, {640, 320}}, {1000, 1000, {360, 360}}, {640, 361, {638, 360}},
      {320, 200, {320, 200}},   {3000, 40, {}},           {10000, 10, {}},          {9, 9, {}},
      {10, 10, {10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // cv::Size::empty() is true when a side is zero or less, which the {} entries rely on.
    if (c.stored.empty()) {
      EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(pngBase64(c.width, c.height)); }),
                "Preview image is invalid or too small");
      continue;
    }
    auto stored = checkAndFixPreviewImage(pngBase64(c.width, c.height));
    // An assertion rather than an expectation, because the next lines index the first two bytes.
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[0], 0xFF);  // a JPEG, whatever came in
    EXPECT_EQ(stored[1], 0xD8);
    EXPECT_EQ(storedSize(stored), c.stored);
  }
}

TEST(PresetPreviewTest, RefusesWhatIsNoPictureOrTooLarge) {
  auto padded = pngBase64(40, 30);
  // If the encoded text happens to need no padding, find gives npos and substr keeps it whole.
  auto unpadded = padded.substr(0, padded.find('='));
  EXPECT_EQ(storedSize(checkAndFixPreviewImage(unpadded)), cv::Size(40, 30));

  const std::string invalid = "Preview image is invalid or too small";
  EXPECT_EQ(messageOf([] { checkAndFixPreviewImage("not base64!"); }), invalid);
  // Valid Base64 this time, so the refusal comes from the contents and not from the text decoding.
  EXPECT_EQ(messageOf([] { checkAndFixPreviewImage(core::encodeBase64(std::string("no picture"))); }), invalid);
  // A line break inside otherwise valid Base64 is refused too; the text is not cleaned up first.
  EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(padded.substr(0, 8) + "\n" + padded.substr(8)); }), invalid);

  // The size limit is on the decoded bytes: exactly 1 MiB is looked at, one byte more is not.
  std::string atLimit(kMaxPreviewBytes, 'x');
  // The message tells which check refused: "invalid" means that these bytes got past the size
  // limit and failed as a picture.
  EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(core::encodeBase64(atLimit)); }), invalid);
  EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(core::encodeBase64(atLimit + "x")); }),
            "Preview image is too large");
}

// A valid PNG of one bit per pixel whose every row is black: a tiny file that declares a huge picture. The rows
// are compressed as they are made, so the test never holds the raw picture.
std::vector<std::uint8_t> blackPng(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one PNG chunk: length, type, data and checksum, with numbers in big-endian order. The
  // length counts the data alone, while the checksum covers type and data, which is why the two
  // are joined in `typed`.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    auto put32 = [&](std::uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    file.insert(file.end(), typed.begin(), typed.end());
    put32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<std::uint8_t> header;
  for (auto value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  header.insert(header.end(), {1, 0, 0, 0, 0});  // one bit, grey, deflate, no filter, no interlace
  chunk("IHDR", header);

  // Bits are padded to whole bytes: a width of 30000 needs 3750 bytes plus the filter byte, and
  // 4097 needs 513 plus one.
  std::vector<std::uint8_t> row(1 + (width + 7) / 8, 0);  // filter byte, then the bits
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> out(1 << 16);
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  // Runs one pass more than there are rows. The extra pass has no input and only tells zlib to
  // finish the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    bool last = y == height;
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A full output buffer may mean that zlib has more to deliver, so deflate is called again
    // until some space is left over. Stopping earlier would lose compressed data.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return file;
}

TEST(PresetPreviewTest, APictureThatDeclaresTooManyPixelsIsRefusedBeforeItIsDecoded) {
  auto bomb = blackPng(30000, 30000);
  // Both limits are refused with the same message, so the file has to be under the byte limit for
  // the next check to prove anything about the pixel limit.
  ASSERT_LT(bomb.size(), kMaxPreviewBytes);
  EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(core::encodeBase64(bomb)); }), "Preview image is too large");
  // The same kind of file within the bound is taken: the bound is on what it declares, not on how it is made.
  EXPECT_EQ(storedSize(checkAndFixPreviewImage(core::encodeBase64(blackPng(4096, 2048)))), cv::Size(640, 320));
  // One column too many: 4097 x 4096 is 16,781,312 pixels against the allowed 16,777,216.
  EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(core::encodeBase64(blackPng(4097, 4096))); }),
            "Preview image is too large");
}

TEST(PresetPreviewTest, EveryFormatWhoseSizeCanBeReadFirstIsTakenAndNoOther) {
  // 160 x 90 already fits the preview box, so the stored size must equal the source size for each
  // format.
  cv::Mat picture(90, 160, CV_8UC3, cv::Scalar(30, 90, 200));
  cv::Mat grey(90, 160, CV_8UC1, cv::Scalar(128));
  for (const char* extension : {".png", ".jpg", ".bmp", ".webp", ".tiff", ".ras", ".ppm", ".pgm", ".pbm"}) {
    std::vector<std::uint8_t> file;
    // These two formats hold a single channel, so they are written from the grey picture.
    bool greyOnly = std::string(extension) == ".pgm" || std::string(extension) == ".pbm";
    ASSERT_TRUE(cv::imencode(extension, greyOnly ? grey : picture, file)) << extension;
    EXPECT_EQ(storedSize(checkAndFixPreviewImage(core::encodeBase64(file))), cv::Size(160, 90)) << extension;
  }
  // Formats whose header is not read: their size is unknown until they are decoded.
  for (const char* extension : {".jp2", ".pam", ".pfm", ".hdr"}) {
    std::vector<std::uint8_t> file;
    cv::Mat converted;
    // The .pfm and .hdr encoders are given floating-point samples; the other formats keep 8 bits.
    picture.convertTo(converted,
                      std::string(extension) == ".pfm" || std::string(extension) == ".hdr" ? CV_32FC3 : CV_8UC3);
    ASSERT_TRUE(cv::imencode(extension, converted, file)) << extension;
    // Shows that OpenCV itself can decode the file, so the refusal below is due to the header
    // check and not to a missing decoder.
    ASSERT_FALSE(cv::imdecode(file, cv::IMREAD_COLOR).empty()) << extension;
    EXPECT_EQ(messageOf([&] { checkAndFixPreviewImage(core::encodeBase64(file)); }),
              "Preview image is invalid or too small")
        << extension;
  }
}

TEST(MetadataParameterTest, ReadsPairsAndNamesTheFirstMalformedOne) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::optional<std::string> text;
    Map pairs;
  };
  const std::vector<Case> read = {
      {std::nullopt, {}},
      {"", {}},
      {"  \t", {}},
      {";;", {}},
      {"role=speaker; stage = main ;;", {{"role", "speaker"}, {"stage", "main"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1;a=2", {{"a", "2"}}},
  };
  for (const auto& c : read) EXPECT_EQ(parseMetadataParamString(c.text, "metadataRequired"), c.pairs);

  // The second text is the part the message must quote. It is trimmed, so "x = " is reported as "x
  // =", and only the faulty part appears: "a=1;b" reports "b".
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"role", "role"}, {"=x", "=x"}, {"x = ", "x ="}, {"a=1;b", "b"}};
  for (const auto& [text, part] : malformed) {
    EXPECT_EQ(messageOf([&] { parseMetadataParamString(text, "metadataExcluded"); }),
              "metadataExcluded must be provided as key=value;key2=value2, got: '" + part + "'");
  }
}

// Adds one camera move per device, in the given order, so the list decides which devices the
// preset refers to.
db::PresetEntity presetOn(const std::string& name, std::vector<std::int64_t> devices) {
  db::PresetEntity preset(name);
  for (auto device : devices) preset.addCommand(db::MoveCameraToPositionPresetCommand{device, 0.0, 0.0, 1.0});
  return preset;
}

std::vector<std::string> namesOf(const std::vector<const db::PresetEntity*>& presets) {
  std::vector<std::string> names;
  for (const auto* preset : presets) names.push_back(preset->getName());
  return names;
}

TEST(RandomSelectionTest, EachChoiceBringsADeviceNoEarlierChoiceMoved) {
  std::vector<db::PresetEntity> presets;
  presets.push_back(presetOn("A", {1}));
  presets.push_back(presetOn("B", {1}));
  presets.push_back(presetOn("C", {2}));
  // Collects the names in the order drawn, so A then C counts separately from C then A.
  std::set<std::vector<std::string>> seen;
  // Many seeds are needed, since a single draw shows only one of the possible orders.
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    std::mt19937_64 random(seed);
    auto chosen = namesOf(selectPresetsForDifferentDevices(presets, {1, 2}, 2, random));
    ASSERT_EQ(chosen.size(), 2u);
    // A and B both move device 1 only, so choosing either rules out the other.
    EXPECT_NE(std::set<std::string>(chosen.begin(), chosen.end()), (std::set<std::string>{"A", "B"}));
    seen.insert(chosen);
  }
  // Every order of every allowed pair comes up.
  EXPECT_EQ(seen.size(), 4u);

  std::mt19937_64 random(7);
  // Asking for three still gives two: after two draws devices 1 and 2 are both used and no
  // candidate remains.
  EXPECT_EQ(selectPresetsForDifferentDevices(presets, {1, 2}, 3, random).size(), 2u);
  EXPECT_THAT(selectPresetsForDifferentDevices(presets, {1, 2}, 0, random), IsEmpty());
  // With only device 2 included, A and B never qualify and C can be drawn once.
  EXPECT_THAT(namesOf(selectPresetsForDifferentDevices(presets, {2}, 5, random)), ElementsAre("C"));

  // A preset that moves an excluded device too is chosen for its included one.
  std::vector<db::PresetEntity> wide;
  wide.push_back(presetOn("W", {1, 5}));
  EXPECT_THAT(namesOf(selectPresetsForDifferentDevices(wide, {1}, 1, random)), ElementsAre("W"));
  // Device 5 is named by the preset but not included, so it is left out of the set.
  EXPECT_EQ(referencedIncludedDevices(wide[0], {1}), (std::set<std::int64_t>{1}));
}

}  // namespace
}  // namespace tavo::rest::preset_rules
