/*
 * Checks the MJPEG stream against bodies built in memory: how it finds image lengths and markers,
 * where its limits lie, and how it fails and closes. Most cases join parts from part() and
 * lengthLine(), feed them through streamOf() and compare the decoded sizes, which differ between
 * neighbouring images where a mix-up must show. The header parser and the marker scan are also
 * called directly. SilentSource stands in for a camera that sends nothing, so that closing can be
 * tried during a waiting read.
 */
#include "input/mjpeg/mjpeg_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "input/mjpeg/mjpeg_errors.h"
#include "testing/sample_jpeg.h"

namespace tavo::input {
namespace {

using ::testing::HasSubstr;
using testing_support::sampleJpeg;

// Hands out its bytes a few at a time, so that reads cross the reader's buffer refills.
class MemorySource : public ByteSource {
 public:
  // The chunk caps each read; with 7, headers and images are spread over many reads.
  explicit MemorySource(std::string bytes, std::size_t chunk = 7) : bytes_(std::move(bytes)), chunk_(chunk) {}
  // Answers 0 once all bytes are handed out, which the stream reports as the end of the body.
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    auto take = std::min({size, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, take);
    offset_ += take;
    return take;
  }
  void close() override {}

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

// Never has data; close() ends a waiting read the way a cancelled transfer does.
class SilentSource : public ByteSource {
 public:
  // The wait tests the flag, so a close that came before the read ends it as well.
  std::size_t read(std::uint8_t*, std::size_t) override {
    std::unique_lock lock(mutex_);
    closedCv_.wait(lock, [&] { return closed_; });
    throw MjpegReadError("Stream closed");
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closedCv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable closedCv_;
  bool closed_ = false;
};

// The blank line after the length lines closes the header, and the line break after the image
// becomes the start of the next part's header.
std::string part(const std::string& jpeg, const std::string& lengthLines) {
  return "--boundary\r\nContent-Type: image/jpeg\r\n" + lengthLines + "\r\n" + jpeg + "\r\n";
}

std::string lengthLine(const std::string& jpeg) {
  return "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
}

// The stream holds an atomic and cannot be moved, so it must be returned as an unnamed temporary,
// built directly in the caller's variable.
MJPEGStream streamOf(std::string bytes, std::size_t chunk = 7) {
  return MJPEGStream(std::make_unique<MemorySource>(std::move(bytes), chunk));
}

// The span only points into the text, which must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MJPEGStreamTest, ReadsConsecutivePartsByTheirLengthLines) {
  auto first = sampleJpeg(64, 48);
  auto second = sampleJpeg(32, 16, false, 3);
  auto stream = streamOf(part(first, lengthLine(first)) + part(second, lengthLine(second)));

  auto a = stream.readFrame();
  auto b = stream.readFrame();

  EXPECT_EQ(a.size(), cv::Size(64, 48));
  EXPECT_EQ(a.type(), CV_8UC3);
  EXPECT_EQ(b.size(), cv::Size(32, 16));
  // Only the line break behind the second image is left, so the marker scan runs into the end of
  // the body.
  EXPECT_THROW(stream.readFrame(), MjpegEndOfStreamError);
}

TEST(MJPEGStreamTest, FindsTheImageWithoutAUsableLengthLine) {
  auto jpeg = sampleJpeg(40, 30);
  struct Case {
    const char* name;
    std::string lines;
  };
  // Each line ends in the end-marker scan by its own way: no line or an empty value parses as 0,
  // "abc" throws inside and is caught, and 33554433 is one over the limit of 32 * 1024 * 1024 =
  // 33554432.
  for (const auto& c : {Case{"no length line", ""}, Case{"text length", "Content-Length: abc\r\n"},
                        Case{"zero length", "Content-Length: 0\r\n"}, Case{"empty value", "Content-Length:\r\n"},
                        Case{"length over the limit", "Content-Length: 33554433\r\n"}}) {
    SCOPED_TRACE(c.name);
    // Two parts: the end-marker scan must stop at the first image's end, not run into the second one.
    auto stream = streamOf(part(jpeg, c.lines) + part(sampleJpeg(20, 10), c.lines));
    EXPECT_EQ(stream.readFrame().size(), cv::Size(40, 30));
    EXPECT_EQ(stream.readFrame().size(), cv::Size(20, 10));
  }
}

// The length line counts the JPEG without its fill byte, so the first part decodes only if that
// byte is taken as header. The second part has no length and goes through the end-marker scan.
TEST(MJPEGStreamTest, FillByteBeforeTheStartMarkerStillStartsTheImage) {
  auto jpeg = sampleJpeg(40, 30);
  auto stream = streamOf(part("\xFF" + jpeg, lengthLine(jpeg)) + part("\xFF" + jpeg, ""));
  EXPECT_EQ(stream.readFrame().size(), cv::Size(40, 30));
  EXPECT_EQ(stream.readFrame().size(), cv::Size(40, 30));
}

TEST(MJPEGStreamTest, ParsesTheFirstUsableLengthLine) {
  struct Case {
    std::string header;
    std::int32_t length;
  };
  // "12:34" makes three pieces, so its line is passed over and the next one counts. A line with a
  // good value ends the search, hence 5 and not 6. The -3 is returned as it stands, because
  // refusing it is left to readFrame. " X-Content-Length" does not start with the field name, so
  // it gives 0.
  for (const auto& c : {
           Case{"--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\n", 1234},
           Case{"DataLength: 1234\n\n", 1234},
           Case{"CONTENT-LENGTH:1234\r", 1234},
           Case{"content-length:\t 1234 \r\n", 1234},
           Case{"Content-Length: 12:34\r\nContent-Length: 1234\r\n", 1234},
           Case{"Content-Length: 5\r\nContent-Length: 6\r\n", 5},
           Case{"Content-Length: +7\r\n", 7},
           Case{"Content-Length: -3\r\n", -3},
           Case{"Content-Type: image/jpeg\r\n\r\n", 0},
           Case{"garbage\x01\x02\r\n X-Content-Length: 9\r\n", 0},
           Case{"", 0},
       }) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(MJPEGStream::parseContentLength(bytesOf(c.header)), c.length);
  }
  // In turn: no digits, text left over after 12, a value beyond 32 bits, and a sign alone.
  for (std::string bad : {"Content-Length: abc\r\n", "Content-Length: 12 34\r\n", "Content-Length: 99999999999\r\n",
                          "Content-Length: -\r\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(MJPEGStream::parseContentLength(bytesOf(bad)), std::invalid_argument);
  }
}

TEST(MJPEGStreamTest, MarkerScanRestartsOnTheByteThatBrokeAMatch) {
  struct Case {
    std::string bytes;
    std::int32_t end;
  };
  // The sizes are spelled out because a plain literal would end at the zero byte of the third
  // case. There the match count runs 1, 0, 1, 2, which gives 4.
  for (const auto& c : {Case{std::string("\xFF\xD8", 2), 2}, Case{std::string("ab\xFF\xFF\xD8", 5), 5},
                        Case{std::string("\xFF\x00\xFF\xD8", 4), 4}, Case{std::string("\xD8\xFF\xD8", 3), 3}}) {
    auto stream = streamOf(c.bytes + "tail", 1);
    EXPECT_EQ(stream.getEndOfSequence(MJPEGStream::kStartOfImage), c.end);
  }
  // The marker ends after 4 bytes, and 4 - 2 leaves the two bytes before it.
  auto stream = streamOf(std::string("xy\xFF\xD8", 4));
  EXPECT_EQ(stream.getStartOfSequence(), 2);
}

// The noise holds no start marker, so it joins the second part's header, where the length line is
// still found.
TEST(MJPEGStreamTest, GarbageBetweenPartsBecomesHeaderAndIsIgnored) {
  auto jpeg = sampleJpeg(40, 30);
  auto stream = streamOf(part(jpeg, lengthLine(jpeg)) + "noise\r\nmore noise\r\n" + part(jpeg, lengthLine(jpeg)));
  stream.readFrame();
  EXPECT_EQ(stream.readFrame().size(), cv::Size(40, 30));
}

TEST(MJPEGStreamTest, GreyPicturesBecomeThreeChannels) {
  auto grey = sampleJpeg(40, 30, true);
  auto stream = streamOf(part(grey, lengthLine(grey)));
  auto picture = stream.readFrame();
  EXPECT_EQ(picture.type(), CV_8UC3);
  EXPECT_EQ(picture.size(), cv::Size(40, 30));
}

TEST(MJPEGStreamTest, BadPartsFailTheirReadAndTheNextPartStillReads) {
  auto jpeg = sampleJpeg(40, 30);
  // Both markers are present, so the length line and the scan each find the whole run and only
  // decoding can fail.
  std::string notAnImage = "\xFF\xD8 this is no picture \xFF\xD9";
  struct Case {
    const char* name;
    std::string bad;
    const char* message;
  };
  for (const auto& c : {Case{"undecodable", part(notAnImage, lengthLine(notAnImage)), "Invalid JPEG data"},
                        Case{"undecodable, scanned", part(notAnImage, ""), "Invalid JPEG data"}}) {
    SCOPED_TRACE(c.name);
    auto stream = streamOf(c.bad + part(jpeg, lengthLine(jpeg)));
    try {
      stream.readFrame();
      ADD_FAILURE() << "no failure";
    } catch (const MjpegReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(stream.readFrame().size(), cv::Size(40, 30));
  }
}

// The -4 gets through parsing and imageLength, and readFrame refuses it before sizing the image
// buffer.
TEST(MJPEGStreamTest, NegativeLengthFailsTheRead) {
  auto jpeg = sampleJpeg(40, 30);
  auto stream = streamOf(part(jpeg, "Content-Length: -4\r\n"));
  try {
    stream.readFrame();
    ADD_FAILURE() << "no failure";
  } catch (const MjpegReadError& e) {
    EXPECT_STREQ(e.what(), "Invalid image length -4");
  }
}

TEST(MJPEGStreamTest, ScansGiveUpAtTheirLimit) {
  // No start marker within the scan limit.
  auto noMarker = streamOf(std::string(MJPEGStream::kScanLimit + 10, 'x'), 65536);
  EXPECT_THROW(noMarker.readFrame(), MjpegReadError);

  // A scanned image that, with its header, does not fit the look-ahead.
  std::string big = std::string(200, 'h') + "\r\n\r\n" + std::string("\xFF\xD8", 2) + std::string(999'950, '\0') +
                    std::string("\xFF\xD9", 2);
  // The header takes 200 + 4 bytes and the image 2 + 999950 + 2, together 1000158. The image alone
  // is within kScanLimit, but the sum passes kMarkLimit by 58.
  auto tooBig = streamOf(big, 65536);
  try {
    tooBig.readFrame();
    ADD_FAILURE() << "no failure";
  } catch (const MjpegReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("look-ahead"));
  }

  // An image with a length line may be larger than the buffer.
  cv::Mat noise(1000, 1200, CV_8UC3);
  // Noise compresses badly, which pushes the JPEG past the buffer size; the assertion below makes
  // sure of it.
  cv::randu(noise, 0, 256);
  std::vector<uchar> encoded;
  cv::imencode(".jpg", noise, encoded, {cv::IMWRITE_JPEG_QUALITY, 95});
  std::string large(encoded.begin(), encoded.end());
  ASSERT_GT(large.size(), MJPEGStream::kBufferSize);
  EXPECT_EQ(streamOf(part(large, lengthLine(large)), 65536).readFrame().size(), cv::Size(1200, 1000));
}

TEST(MJPEGStreamTest, BodyEndingInsideAnImageIsEndOfStream) {
  auto jpeg = sampleJpeg(40, 30);
  // The header is 58 bytes plus the digits of the length, so a cut at 80 keeps the start marker
  // and loses most of the image.
  auto stream = streamOf(part(jpeg, lengthLine(jpeg)).substr(0, 80));
  EXPECT_THROW(stream.readFrame(), MjpegEndOfStreamError);
}

TEST(MJPEGStreamTest, CloseEndsAWaitingReadAndEveryLaterOne) {
  MJPEGStream stream(std::make_unique<SilentSource>());
  std::thread reader([&] { EXPECT_THROW(stream.readFrame(), MjpegReadError); });
  // Gives the thread time to enter its read. If the close came first, readFrame would throw
  // MjpegStreamClosedError from its opening check instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stream.close();
  reader.join();

  EXPECT_TRUE(stream.isClosed());
  try {
    stream.readFrame();
    ADD_FAILURE() << "no failure";
  } catch (const MjpegStreamClosedError& e) {
    EXPECT_STREQ(e.what(), "MJPEG stream has been closed");
  }
  stream.close();  // harmless
}

}  // namespace
}  // namespace tavo::input
