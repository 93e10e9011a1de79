/*
 * Checks the scaling rule, the exact bytes of both output forms, equality and the failures of
 * MotionImageWriter. Sizes are read by decoding the JPEG again, while the framing tests pass in
 * hand-made bytes, since the writer does not examine what it is given.
 */
#include "devices/motion_image_writer.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace tavo::devices {
namespace {

cv::Mat picture(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  // The upper bound is exclusive, so the values cover 0 to 255.
  cv::randu(image, 0, 256);
  return image;
}

cv::Size encodedSize(const MotionImageWriter& writer) {
  return cv::imdecode(writer.jpegData(), cv::IMREAD_COLOR).size();
}

TEST(MotionImageWriterTest, DownsizesOnlyPicturesWiderThan640) {
  struct Case {
    cv::Size input;
    bool downsize;
    cv::Size encoded;
  };
  for (const auto& c :
       {Case{{640, 480}, true, {640, 480}}, Case{{641, 641}, true, {640, 640}}, Case{{1920, 1080}, true, {640, 360}},
        Case{{1280, 720}, false, {1280, 720}}, Case{{320, 2000}, true, {320, 2000}}}) {
    EXPECT_EQ(encodedSize(MotionImageWriter(picture(c.input.width, c.input.height), c.downsize)), c.encoded) << c.input;
  }
  auto narrow = picture(640, 10);
  // An equal data pointer shows that the returned matrix shares the pixels of the argument.
  EXPECT_EQ(MotionImageWriter::downsize(narrow).data, narrow.data) << "no copy of a picture that fits";
}

TEST(MotionImageWriterTest, WritesOneMultipartPartAroundTheJpeg) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(12345);
  // The cast wraps at 256, so index 37 gives 259 - 256 = 3. All byte values occur, zero included,
  // which a copy that stopped at a zero byte would not survive.
  for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 7);
  MotionImageWriter writer(bytes);

  std::string expected = "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: 12345\r\n\r\n";
  expected.append(bytes->begin(), bytes->end());
  expected += "\r\n\r\n";
  EXPECT_EQ(writer.write(), expected);
}

TEST(MotionImageWriterTest, WritesADataUrl) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
  // The first three bytes become "/9j/"; the single byte left over becomes "2Q" and needs two
  // padding signs.
  EXPECT_EQ(MotionImageWriter(bytes).writeBase64(), "data:image/jpeg;base64,/9j/2Q==");
  auto encoded = MotionImageWriter(picture(64, 48), true).writeBase64();
  EXPECT_EQ(encoded.rfind("data:image/jpeg;base64,/9j/", 0), 0u);
}

TEST(MotionImageWriterTest, EqualityIsSharingTheBytes) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  auto sameContent = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
  EXPECT_EQ(MotionImageWriter(bytes), MotionImageWriter(bytes));
  EXPECT_FALSE(MotionImageWriter(bytes) == MotionImageWriter(sameContent));
}

TEST(MotionImageWriterTest, PicturesThatCannotBeEncodedFail) {
  // An empty picture has width 0, so downsizing returns it unchanged and the encoder's own check
  // rejects it.
  EXPECT_THROW(MotionImageWriter(cv::Mat(), true), ImageEncodingError);
  // Five float channels are more than a JPEG can hold, so this failure comes from the encoding
  // itself.
  EXPECT_THROW(MotionImageWriter(cv::Mat(4, 4, CV_32FC(5)), false), ImageEncodingError);
  EXPECT_THROW(MotionImageWriter(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::devices
