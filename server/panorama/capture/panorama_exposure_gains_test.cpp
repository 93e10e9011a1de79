#include "panorama/capture/panorama_exposure_gains.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "panorama/capture/testing/panorama_test_frames.h"

namespace tavo::panorama {
namespace {

using testing::FrameSet;

cv::Mat flat(cv::Size size, double value) {
  return cv::Mat(size, CV_8UC3, cv::Scalar(value, value, value));
}

TEST(PanoramaExposureGainsTest, NeighboursAndRowEndsAreAdjacent) {
  FrameSet set({4, 4});
  cv::Mat blank = flat({4, 4}, 0);
  for (int column = 0; column < 6; ++column) set.add(0, column, blank, cv::Rect(0, 0, 1, 1));  // 0..5
  set.add(1, 0, blank, cv::Rect(0, 0, 1, 1));                                                  // 6
  set.add(1, 2, blank, cv::Rect(0, 0, 1, 1));                                                  // 7
  set.add(3, 3, blank, cv::Rect(0, 0, 1, 1));                                                  // 8
  set.add(3, 3, blank, cv::Rect(0, 0, 1, 1));                                                  // 9
  auto inputs = set.views();
  struct Case {
    std::size_t i, j;
    bool adjacent;
  };
  for (auto c : {Case{0, 1, true}, Case{0, 5, true}, Case{0, 2, false}, Case{0, 6, true}, Case{1, 6, false},
                 Case{6, 7, true} /* the ends of row 1 */, Case{3, 7, false}, Case{2, 7, true}, Case{8, 9, true},
                 Case{5, 4, true}}) {
    EXPECT_EQ(blending::adjacent(inputs, c.i, c.j), c.adjacent) << c.i << "-" << c.j;
  }
}

TEST(PanoramaExposureGainsTest, SamplesSkipUncoveredDarkAndSaturatedPixels) {
  struct Case {
    const char* name;
    cv::Vec3b a, b;
    bool coveredByBoth;
    std::array<std::size_t, 3> added;
  };
  const Case cases[] = {
      {"both covered", {100, 100, 100}, {110, 120, 130}, true, {1, 1, 1}},
      {"one mask is 0", {100, 100, 100}, {110, 110, 110}, false, {0, 0, 0}},
      {"mean of 12 is too dark", {12, 12, 12}, {100, 100, 100}, true, {0, 0, 0}},
      {"mean of 243 is nearly saturated", {100, 100, 100}, {243, 243, 243}, true, {0, 0, 0}},
      {"one dark channel", {12, 100, 100}, {100, 100, 100}, true, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    FrameSet set({8, 8});
    cv::Mat a(8, 8, CV_8UC3, cv::Scalar(c.a[0], c.a[1], c.a[2]));
    cv::Mat b(8, 8, CV_8UC3, cv::Scalar(c.b[0], c.b[1], c.b[2]));
    set.add(0, 0, a, cv::Rect(0, 0, 8, 8));
    set.add(0, 1, b, c.coveredByBoth ? cv::Rect(0, 0, 8, 8) : cv::Rect(4, 0, 4, 8));
    auto inputs = set.views();
    std::array<std::vector<double>, 3> samples;
    blending::addGainSample(samples, inputs[0], inputs[1], 2, 2);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(samples[ch].size(), c.added[ch]) << c.name << " channel " << ch;
    if (c.added[2] == 1) {
      EXPECT_NEAR(samples[2][0], std::log(c.b[2] / double(c.a[2])), 1e-12) << c.name;
    }
  }
}

TEST(PanoramaExposureGainsTest, TheMedianIsTheMiddleSampleOrTheUpperOfTheTwoMiddleOnes) {
  struct Case {
    std::vector<double> samples;
    double median;
  };
  const Case cases[] = {
      {{0.5, -0.1, 0.3, 0.2, -0.4}, 0.2},       // 5 samples: index 2 of -0.4, -0.1, 0.2, 0.3, 0.5
      {{0.5, -0.1, 0.3, 0.2, -0.4, 0.1}, 0.2},  // 6 samples: index 3 of -0.4, -0.1, 0.1, 0.2, 0.3, 0.5
      {{0.7}, 0.7},
  };
  for (auto c : cases) {
    const auto size = c.samples.size();
    EXPECT_EQ(blending::medianOf(c.samples), c.median) << size << " samples";
  }
}

TEST(PanoramaExposureGainsTest, AnEdgeNeeds128SamplesInEveryChannel) {
  // Row 0 of the overlap holds the only samples: x = 0, 4, 8 ... below the covered width.
  for (auto [width, expected] : {std::pair{508, false}, {512, true}}) {
    FrameSet set({520, 8});
    set.add(0, 0, flat({520, 8}, 100), cv::Rect(0, 0, width, 1));
    set.add(0, 1, flat({520, 8}, 110), cv::Rect(0, 0, 520, 8));
    auto inputs = set.views();
    auto edge = blending::gainEdge(0, 1, inputs[0], inputs[1]);
    ASSERT_EQ(edge.has_value(), expected) << width;
    if (edge) {
      EXPECT_NEAR(edge->logRatio[1], std::log(1.1), 1e-12);
    }
  }
}

TEST(PanoramaExposureGainsTest, GainsEvenOutNeighboursWithinTheirClamps) {
  struct Case {
    double first, second;
    double gain;
  };
  for (auto c : {Case{100, 110, 1 / 1.1}, Case{100, 200, 0.67}, Case{100, 100, 1.0}}) {
    FrameSet set({64, 64});
    set.add(0, 0, flat({64, 64}, c.first), cv::Rect(0, 0, 64, 64));
    set.add(0, 1, flat({64, 64}, c.second), cv::Rect(0, 0, 64, 64));
    auto inputs = set.views();
    auto edges = blending::gainEdges(inputs);
    ASSERT_EQ(edges.size(), 1u);
    auto offsets = blending::solveGainOffsets(2, edges);
    EXPECT_EQ(offsets[0][0], 0.0);
    EXPECT_NEAR(offsets[1][0], -std::log(c.second / c.first), 1e-9);
    auto gains = blending::estimateGains(inputs);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(gains[0][ch], 1.0);
      EXPECT_NEAR(gains[1][ch], c.gain, 1e-3) << c.second;
    }
  }

  struct Offsets {
    std::array<double, 3> offsets, gains;
  };
  for (const auto& c : {Offsets{{0.3, 0, -0.3}, {1.18, 1, 0.85}}, Offsets{{0.1, 0.1, 0.1}, {1.1052, 1.1052, 1.1052}},
                        Offsets{{0.6, 0.6, 0.6}, {1.5, 1.5, 1.5}}, Offsets{{-0.6, -0.6, -0.6}, {0.67, 0.67, 0.67}}}) {
    auto gains = blending::gainsFromOffsets({c.offsets});
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(gains[0][ch], c.gains[ch], 1e-4);
  }

  // Frames whose overlaps give no edge keep gain 1.
  FrameSet apart({64, 64});
  apart.add(0, 0, flat({64, 64}, 100), cv::Rect(0, 0, 20, 64));
  apart.add(0, 1, flat({64, 64}, 200), cv::Rect(40, 0, 24, 64));
  for (const auto& gain : blending::estimateGains(apart.views())) EXPECT_EQ(gain, (std::array<double, 3>{1, 1, 1}));
}

TEST(PanoramaExposureGainsTest, CompensationScalesTheCoreAndFillsTheRestFromIt) {
  cv::Size canvas(60, 40);
  cv::Mat image(canvas, CV_8UC3, cv::Scalar(0, 0, 0));
  image(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(100, 100, 100));
  image(cv::Rect(30, 10, 20, 20)).setTo(cv::Scalar(40, 160, 80));
  FrameSet set(canvas);
  const auto& input = set.add(0, 0, image, cv::Rect(10, 10, 40, 20));
  auto compensated = blending::compensate({input}, {{1.1, 1.0, 0.5}});
  ASSERT_EQ(compensated.size(), 1u);
  const cv::Mat& out = compensated.front();
  // Well inside the core: the gains exactly.
  EXPECT_EQ(out.at<cv::Vec3b>(20, 20), cv::Vec3b(110, 100, 50));
  EXPECT_EQ(out.at<cv::Vec3b>(20, 40), cv::Vec3b(44, 160, 40));
  // Far outside the mask: the nearest core colour (smoothed only where colours meet).
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(110, 100, 50));
  EXPECT_EQ(out.at<cv::Vec3b>(39, 59), cv::Vec3b(44, 160, 40));

  // A mask too narrow to survive two erosions is extended from the whole mask.
  cv::Mat line(canvas, CV_8UC3, cv::Scalar(0, 0, 0));
  line(cv::Rect(0, 20, 60, 2)).setTo(cv::Scalar(90, 90, 90));
  cv::Mat narrow = cv::Mat::zeros(canvas, CV_8UC1);
  narrow(cv::Rect(0, 20, 60, 2)).setTo(255);
  auto extended = blending::extendIntoInvalid(line, narrow);
  EXPECT_EQ(extended.at<cv::Vec3b>(0, 30), cv::Vec3b(90, 90, 90));
}

}  // namespace
}  // namespace tavo::panorama
