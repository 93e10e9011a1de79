/*
 * Writes small solid-colour recordings with MjpegAviWriter and reads them back with independent
 * readers, so the file is judged by what players find in it. The blue level of each picture serves
 * as its frame mark, which shows lost or reordered pictures after lossy coding. The fixture gives
 * each test its own temporary folder and removes it afterwards. The writer must be released before
 * a file is read, because the indexes and final counts are written then.
 */
#include "recording/mjpeg_avi_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

namespace tavo::recording {
namespace {

std::vector<std::uint8_t> jpegOf(cv::Scalar bgr) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, bgr), bytes);
  return bytes;
}

// The blue value of every frame a reader decodes, in order.
std::vector<int> bluesRead(const std::filesystem::path& file, cv::VideoCaptureAPIs api) {
  cv::VideoCapture capture(file.string(), api);
  std::vector<int> blues;
  // Channel 0 is blue in OpenCV's BGR order, and adding 0.5 rounds the mean. A file that cannot be
  // opened yields an empty list, which the callers' size checks catch.
  for (cv::Mat frame; capture.read(frame);) blues.push_back(static_cast<int>(cv::mean(frame)[0] + 0.5));
  return blues;
}

// Returns the command's standard output without trailing line breaks, so it can be compared
// directly; a pipe that cannot be opened gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class MjpegAviWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "avi-writer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is usable only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
};

// A long recording outgrows one RIFF list: every frame must still be found, in order, by readers that follow
// the OpenDML indexes, and the length the header gives must be the whole recording.
TEST_F(MjpegAviWriterTest, EveryFrameIsReadBackWhateverTheNumberOfRiffLists) {
  struct Case {
    const char* name;
    std::uint64_t segmentBytes;
    int writes;
    int times;
  };
  // Sizes the lists from a sample picture. For frames of that size, 4 * chunk + 100 holds three in
  // the first list, where four would need 4 * chunk + 140 with "idx1", and four in later ones,
  // which need 4 * chunk + 68.
  const std::uint64_t chunk = jpegOf(cv::Scalar(240, 0, 0)).size() + 8;
  for (const Case& c :
       {Case{"one list", MjpegAviWriter::kSegmentBytes, 12, 3}, Case{"a few frames a list", 4 * chunk + 100, 12, 3},
        Case{"one frame a list", chunk + 100, 6, 2}}) {
    SCOPED_TRACE(c.name);
    const auto file = folder / (std::string(c.name) + ".avi");
    MjpegAviWriter writer(c.segmentBytes);
    ASSERT_TRUE(writer.open(file, 64, 48, 50));
    std::vector<int> expected;
    for (int i = 0; i < c.writes; ++i) {
      // Neighbouring pictures differ by 20, well beyond the tolerance of 3 used below.
      const int blue = 20 * (i % 12);
      ASSERT_TRUE(writer.write(jpegOf(cv::Scalar(blue, 0, 0)), c.times));
      expected.insert(expected.end(), c.times, blue);
    }
    EXPECT_EQ(writer.frameCount(), c.writes * c.times);
    writer.release();

    auto blues = bluesRead(file, cv::CAP_FFMPEG);
    ASSERT_EQ(blues.size(), expected.size());
    for (std::size_t i = 0; i < blues.size(); ++i) EXPECT_NEAR(blues[i], expected[i], 3) << "frame " << i;
    // A reader that knows only the old index plays the first list, from the start.
    auto legacy = bluesRead(file, cv::CAP_OPENCV_MJPEG);
    ASSERT_FALSE(legacy.empty());
    // Only here does the first list hold the whole recording.
    if (c.segmentBytes == MjpegAviWriter::kSegmentBytes) {
      EXPECT_EQ(legacy.size(), expected.size());
    }
    for (std::size_t i = 0; i < legacy.size() && i < expected.size(); ++i) EXPECT_NEAR(legacy[i], expected[i], 3);
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
      const auto frames =
          run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
              "stream=nb_read_frames -of csv=p=0 '" +
              file.string() + "'");
      EXPECT_EQ(frames, std::to_string(c.writes * c.times));
      const auto duration =
          run("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + file.string() + "'");
      // The tolerance is just over one frame of 0.02 s; 36 frames should last 0.72 s. Empty output
      // counts as 0 and fails the check instead of making stod throw.
      EXPECT_NEAR(std::stod(duration.empty() ? "0" : duration), c.writes * c.times / 50.0, 0.021) << duration;
    }
  }
}

TEST_F(MjpegAviWriterTest, APictureLargerThanAListIsRefusedAndTheFileStaysWhole) {
  const auto file = folder / "refused.avi";
  // Two frames share the first list, indexes included, if each chunk takes at most 954 bytes: 2 *
  // 954 + 92 = 2000.
  MjpegAviWriter writer(2000);
  ASSERT_TRUE(writer.open(file, 64, 48, 50));
  ASSERT_TRUE(writer.write(jpegOf(cv::Scalar(100, 0, 0)), 2));
  std::vector<std::uint8_t> huge(4000, 0xff);
  EXPECT_FALSE(writer.write(huge));
  EXPECT_FALSE(writer.write(jpegOf(cv::Scalar(0, 0, 0)), 0));
  EXPECT_EQ(writer.frameCount(), 2);
  writer.release();
  EXPECT_EQ(bluesRead(file, cv::CAP_OPENCV_MJPEG).size(), 2u);
  EXPECT_FALSE(writer.write(jpegOf(cv::Scalar(100, 0, 0))));  // released
}

}  // namespace
}  // namespace tavo::recording
