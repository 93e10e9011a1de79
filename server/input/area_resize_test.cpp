#include "input/area_resize.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::input {
namespace {

cv::Mat randomPicture(int width, int height, int type = CV_8UC3) {
  cv::Mat picture(height, width, type);
  cv::RNG random(static_cast<std::uint64_t>(width) * 7919 + height);
  random.fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

cv::Mat openCvArea(const cv::Mat& source, double scaleX, double scaleY) {
  cv::Mat expected;
  cv::resize(source, expected, cv::Size(), scaleX, scaleY, cv::INTER_AREA);
  return expected;
}

void expectSamePixels(const cv::Mat& actual, const cv::Mat& expected, const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  ASSERT_EQ(actual.type(), expected.type()) << label;
  cv::Mat difference;
  cv::absdiff(actual, expected, difference);
  double largest = 0;
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  EXPECT_EQ(largest, 0) << label << ": " << cv::countNonZero(difference.reshape(1)) << " values differ";
}

// Every set of vector kernels must give OpenCV's pixels, whichever the machine has; those it lacks fall back.
const std::vector<std::pair<AreaResizeKernels, std::string>> kKernels{
    {AreaResizeKernels::kBest, "widest kernels"},
    {AreaResizeKernels::kAvx2, "AVX2 kernels"},
    {AreaResizeKernels::kBaseline, "baseline kernels"},
};

void expectOpenCvPixels(const cv::Mat& source, double scaleX, double scaleY, const std::string& label) {
  cv::Mat expected = openCvArea(source, scaleX, scaleY);
  for (const auto& [kernels, name] : kKernels) {
    expectSamePixels(resizeArea(source, scaleX, scaleY, kernels), expected, label + " (" + name + ")");
  }
}

struct ShrinkCase {
  int width, height;
  double scaleX, scaleY;
};

// Factors as the frame limit picks them (the smaller of 1280 / width and 720 / height) and a few odd ones.
ShrinkCase limited(int width, int height) {
  double scale = std::min(1280.0 / width, 720.0 / height);
  return {width, height, scale, scale};
}

TEST(AreaResizeTest, GivesOpenCvAreaPixelsWhenShrinkingBgr) {
  const std::vector<ShrinkCase> cases{
      limited(1920, 1080),  // 1280x720
      limited(1792, 1008),  // a crop of 1080p
      limited(1920, 1200),  // 1152x720
      limited(2000, 500),   // 1280x320
      limited(4096, 2160),  // 1280x675
      limited(1281, 720),   // 1280x719, a factor just below one
      limited(1280, 1440),  // 640x720, whole factor
      limited(3840, 2160),  // whole factor three
      {1200, 900, 0.25, 0.25},
      {600, 400, 0.5, 1.0 / 3},
      {641, 480, 1.0, 0.5},  // whole factors, one per axis
      {64, 64, 1.0 / 16, 1.0 / 16},
      {68, 17, 1.0 / 17, 1.0 / 17},  // the largest whole block, and past it
      limited(2003, 1440),           // whole factor with a partial last column
      limited(1, 1000),              // one pixel wide
      limited(3, 1500),              // one pixel wide after shrinking
      {1001, 777, 0.37, 0.37},
      {999, 333, 0.71, 0.29},  // a different factor per axis
      {17, 13, 0.5, 0.6},
      {5, 5, 0.99, 0.99},
      {640, 480, 1.0, 0.5},  // only one axis shrinks
  };
  for (const auto& c : cases) {
    cv::Mat source = randomPicture(c.width, c.height);
    std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.scaleX) +
                        "," + std::to_string(c.scaleY);
    expectOpenCvPixels(source, c.scaleX, c.scaleY, label);
  }
}

// A crop is a view whose rows are not contiguous.
TEST(AreaResizeTest, ReadsACroppedViewRowByRow) {
  cv::Mat frame = randomPicture(1920, 1080);
  cv::Mat crop = frame(cv::Rect(64, 36, 1792, 1008));
  double scale = 1280.0 / 1792;
  expectOpenCvPixels(crop, scale, scale, "crop");
}

// A picture whose last byte is the last readable one: the page after it is unmapped, so reading past the end of
// the last row faults. The vector kernels load sixteen bytes at a time.
class GuardedPicture {
 public:
  GuardedPicture(int width, int height) {
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    length_ = (bytes + page - 1) / page * page + page;
    void* mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::uint8_t*>(mapped);
    mprotect(base_ + length_ - page, page, PROT_NONE);
    picture_ = cv::Mat(height, width, CV_8UC3, base_ + length_ - page - bytes);
    randomPicture(width, height).copyTo(picture_);
  }
  ~GuardedPicture() { munmap(base_, length_); }
  GuardedPicture(const GuardedPicture&) = delete;
  GuardedPicture& operator=(const GuardedPicture&) = delete;

  const cv::Mat& picture() const { return picture_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t length_ = 0;
  cv::Mat picture_;
};

TEST(AreaResizeTest, ReadsNothingPastTheLastRow) {
  const std::vector<ShrinkCase> cases{
      limited(1792, 1008),     limited(1920, 1200),  limited(4096, 2160), limited(1281, 720),
      {1001, 777, 0.37, 0.37}, {641, 480, 1.0, 0.5}, {29, 7, 0.55, 0.9},  {1200, 900, 1.0 / 3, 1.0 / 3},
  };
  for (const auto& c : cases) {
    GuardedPicture guarded(c.width, c.height);
    std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
    expectOpenCvPixels(guarded.picture(), c.scaleX, c.scaleY, label);
  }
}

// Uniform areas stay uniform: catches weights that do not sum to one or a misplaced span.
TEST(AreaResizeTest, KeepsAUniformPictureUniform) {
  cv::Mat flat(1008, 1792, CV_8UC3, cv::Scalar(40, 80, 255));
  cv::Mat shrunk = resizeArea(flat, 1280.0 / 1792, 1280.0 / 1792);
  cv::Mat expected(shrunk.size(), CV_8UC3, cv::Scalar(40, 80, 255));
  expectSamePixels(shrunk, expected, "uniform");
}

TEST(AreaResizeTest, LeavesOtherCasesToOpenCv) {
  const std::vector<std::pair<cv::Mat, double>> cases{
      {randomPicture(400, 300, CV_8UC1), 0.7},  {randomPicture(400, 300, CV_8UC4), 0.7},
      {randomPicture(400, 300, CV_16UC3), 0.7}, {randomPicture(400, 300), 1.5},  // growing
      {randomPicture(400, 300), 1.0},                                            // same size
  };
  for (const auto& [source, scale] : cases) {
    expectSamePixels(resizeArea(source, scale, scale), openCvArea(source, scale, scale),
                     "type " + std::to_string(source.type()) + " by " + std::to_string(scale));
  }
  EXPECT_THROW(resizeArea(randomPicture(3, 3), 0.1, 0.1), cv::Exception);  // nothing left
}

}  // namespace
}  // namespace tavo::input
