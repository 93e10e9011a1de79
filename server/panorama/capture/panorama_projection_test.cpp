#include "panorama/capture/panorama_projection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tavo::panorama {
namespace {

using geometry::PTZPosition;

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kWide = 16.0 / 9.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

EncodedFrame pngOf(const cv::Mat& picture) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  cv::imencode(".png", picture, *bytes);
  return bytes;
}

PanoramaCapturedFrame frameAt(PTZPosition reached, EncodedFrame bytes = pngOf(cv::Mat(9, 16, CV_8UC3))) {
  return PanoramaCapturedFrame(std::move(bytes), 0, 0, reached, reached, 0);
}

PanoramaGrid gridOf(double hfov) {
  return PanoramaGrid({PanoramaGridPosition{0, 0, PTZPosition(0, 0, hfov)}}, hfov, verticalFov(hfov, kWide), kWide,
                      0, 0, 0.3);
}

std::vector<PanoramaFrameProjection> projections(const PanoramaGrid& grid, const std::vector<PTZPosition>& reached) {
  std::vector<PanoramaFrameProjection> frames;
  for (const auto& position : reached) frames.push_back(effectiveProjection(frameAt(position), grid, nullptr));
  return frames;
}

struct RecordingStitchListener final : PanoramaStitchProgressListener {
  std::vector<std::pair<double, std::string>> reports;
  void progress(double percentage, PanoramaStitchStage stage, const std::string& message) override {
    EXPECT_EQ(stage, PanoramaStitchStage::PREPARING_FRAMES);
    reports.emplace_back(percentage, message);
  }
};

TEST(PanoramaProjectionTest, CanvasesFollowTheFramesExtentAndResolution) {
  PanoramaGridPlanner planner;
  auto full = planner.plan(PanoramaCoverage::FULL, PanoramaFov::BALANCED, kWide, 0, 0, 0.3);
  auto small = planner.plan(PanoramaCoverage::SMALL, PanoramaFov::BALANCED, kWide, 0, 0, 0.3);
  auto planned = [](const PanoramaGrid& grid) {
    std::vector<PTZPosition> reached;
    for (const auto& position : grid.positions()) reached.push_back(position.position);
    return reached;
  };
  struct Case {
    const char* name;
    PanoramaGrid grid;
    std::vector<PTZPosition> reached;
    cv::Size frame, canvas;
    double longitudeMin, longitudeSpan;  // degrees; NaN: not checked
  };
  const PTZPosition centre(0, 0, 50 * kDegree);
  const Case cases[] = {
      {"one 50 degree frame", gridOf(50 * kDegree), {centre}, {1920, 1080}, {1797, 1057}, -25, 50},
      {"one smaller frame", gridOf(50 * kDegree), {centre}, {1280, 720}, {1198, 705}, -25, 50},
      {"FULL", full, planned(full), {1920, 1080}, {1920, 960}, -180, 360},
      {"SMALL BALANCED", small, planned(small), {1920, 1080}, {1727, 1080}, -41.016, 82.032},
      {"across the back",
       gridOf(50 * kDegree),
       {PTZPosition(170 * kDegree, 0, 50 * kDegree), PTZPosition(-170 * kDegree, 0, 50 * kDegree)},
       {1920, 1080},
       {1920, 807},
       145,
       70},
  };
  for (const auto& c : cases) {
    auto frames = projections(c.grid, c.reached);
    auto canvas = projection(frames, c.frame.width, c.frame.height);
    EXPECT_EQ(cv::Size(canvas.width, canvas.height), c.canvas) << c.name;
    EXPECT_NEAR(canvas.longitudeMin / kDegree, c.longitudeMin, 1e-3) << c.name;
    EXPECT_NEAR(canvas.longitudeSpan / kDegree, c.longitudeSpan, 1e-3) << c.name;
  }
  auto one = projection(projections(gridOf(50 * kDegree), {centre}), 1920, 1080);
  EXPECT_NEAR(one.latitudeMax / kDegree, 14.6975, 1e-3);
  EXPECT_NEAR(one.latitudeSpan / kDegree, 29.395, 1e-3);
  auto whole = projection(projections(full, planned(full)), 1920, 1080);
  EXPECT_NEAR(whole.latitudeMax, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(whole.latitudeSpan, std::numbers::pi, 1e-12);
  EXPECT_THROW(projection({}, 10, 10), std::invalid_argument);
}

TEST(PanoramaProjectionTest, FullPanNeedsPansThatCloseTheCircle) {
  auto grid = gridOf(50 * kDegree);
  auto at = [&](std::vector<double> pans) {
    std::vector<PTZPosition> reached;
    for (double pan : pans) reached.emplace_back(pan * kDegree, 0, 50 * kDegree);
    return coversFullPan(projections(grid, reached));
  };
  EXPECT_FALSE(at({30, 30, 30, 30}));
  EXPECT_FALSE(at({0}));
  EXPECT_TRUE(at({0, 50, 100, 150, 200, 250, 300, 350}));
  EXPECT_FALSE(at({0, 60, 120, 180, 240, 300}));
  // The wrap-around gap counts: 80 degrees from 280 back to 0.
  EXPECT_TRUE(at({0, 40, 80, 120, 160, 200, 240, 280, 320}));
  EXPECT_FALSE(at({0, 40, 80, 120, 160, 200, 240, 280}));
}

TEST(PanoramaProjectionTest, UnusableReachedFovsFallBackToTheGridWithOneWarning) {
  auto grid = gridOf(40 * kDegree);
  for (double fov : {0.0, std::numbers::pi, kNaN, std::numeric_limits<double>::infinity()}) {
    RecordingStitchListener listener;
    auto frame = effectiveProjection(frameAt(PTZPosition(0.1, 0.2, fov)), grid, &listener);
    EXPECT_EQ(frame.horizontalFov, grid.horizontalFov());
    EXPECT_EQ(frame.verticalFov, grid.verticalFov());
    EXPECT_EQ(frame.reachedPosition, PTZPosition(0.1, 0.2, grid.horizontalFov()));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].first, 1.0);
    EXPECT_THAT(listener.reports[0].second, ::testing::StartsWith("Captured frame at grid row 0, column 0 has an "
                                                                  "invalid reached FOV ("));
  }
  RecordingStitchListener listener;
  effectiveProjection(frameAt(PTZPosition(0, 0, 0.0)), grid, &listener);
  EXPECT_EQ(listener.reports[0].second,
            "Captured frame at grid row 0, column 0 has an invalid reached FOV (0.0); using the planned grid FOV");
  auto usable = effectiveProjection(frameAt(PTZPosition(0, 0, 30 * kDegree)), grid, &listener);
  EXPECT_DOUBLE_EQ(usable.verticalFov, verticalFov(30 * kDegree, kWide));
  EXPECT_THROW(effectiveProjection(frameAt(PTZPosition(kNaN, 0, 0.5)), grid, nullptr), std::invalid_argument);
}

TEST(PanoramaProjectionTest, FeatherWeightsRampOverTheEdges) {
  auto mask = featherMask(10, 4, 0.3);
  const float expected[] = {1.f / 3, 2.f / 3, 1, 1, 1, 1, 1, 1, 2.f / 3, 1.f / 3};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_FLOAT_EQ(mask.at<float>(y, x), expected[x]) << x << "," << y;
  }
  auto large = featherMask(1920, 1080, 0.3);
  EXPECT_FLOAT_EQ(large.at<float>(0, 0), static_cast<float>((1.0 / 576) * (1.0 / 324)));
  EXPECT_FLOAT_EQ(large.at<float>(540, 960), 1.0f);
  double none = 0;
  cv::minMaxLoc(featherMask(1920, 1080, 0.0), &none);
  EXPECT_EQ(none, 1.0);
  double widest = 0;
  cv::minMaxLoc(featherMask(1920, 1, 0.9), nullptr, &widest);
  EXPECT_NEAR(widest, 960.0 / 1728, 1e-6);
}

TEST(PanoramaProjectionTest, AProjectedFrameHoldsOnlyItsAreaAndReadsLikeTheCanvasSizedForm) {
  cv::Mat picture(90, 160, CV_8UC3);
  cv::randu(picture, 0, 255);
  auto bytes = pngOf(picture);
  auto grid = gridOf(40 * kDegree);
  auto left = effectiveProjection(frameAt(PTZPosition(-60 * kDegree, 0, 40 * kDegree), bytes), grid, nullptr);
  auto right = effectiveProjection(frameAt(PTZPosition(60 * kDegree, 0.1, 40 * kDegree), bytes), grid, nullptr);
  auto canvas = projection({left, right}, picture.cols, picture.rows);
  auto projected = projectFrame(right, canvas, 0.3);

  EXPECT_LT(projected.area().width, canvas.width / 2);
  EXPECT_EQ(projected.image().size(), projected.area().size());
  // The canvas-sized projection done in one piece.
  cv::Mat mapX, mapY;
  populateInverseProjectionMaps(mapX, mapY, canvas, right, picture.cols, picture.rows);
  cv::Mat image, feather, validity;
  cv::remap(picture, image, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(featherMask(picture.cols, picture.rows, 0.3), feather, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), validity, mapX, mapY, cv::INTER_LINEAR,
            cv::BORDER_CONSTANT);
  keepOnlyFullySampledPixels(validity);
  EXPECT_EQ(cv::norm(projected.canvasImage(), image, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(projected.canvasFeatherMask(), feather, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(projected.canvasValidityMask(), validity, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::countNonZero(projected.validityMask()), 0);

  projected.close();
  EXPECT_TRUE(projected.image().empty());
  EXPECT_TRUE(projected.featherMask().empty());
}

TEST(PanoramaProjectionTest, AFrameAcrossTheSeamOfAFullCanvasLandsInTwoPieces) {
  cv::Mat picture(90, 160, CV_8UC3, cv::Scalar(10, 20, 30));
  auto frame = effectiveProjection(frameAt(PTZPosition(170 * kDegree, 0, 50 * kDegree), pngOf(picture)),
                                   gridOf(50 * kDegree), nullptr);
  PanoramaProjection canvas{720, 360, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
  auto projected = projectFrame(frame, canvas, 0.3);
  EXPECT_EQ(projected.area().width, 720);
  auto validity = projected.canvasValidityMask();
  auto column = [&](double longitude) {
    return static_cast<int>((longitude * kDegree + std::numbers::pi) / (2 * std::numbers::pi) * 720);
  };
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(175)), 255);
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(-170)), 255);
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(0)), 0);
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(-160)), 0);
}

TEST(PanoramaProjectionTest, MapsMarkWhatTheFrameCannotSee) {
  auto frame = effectiveProjection(frameAt(PTZPosition(0, 0, 50 * kDegree)), gridOf(50 * kDegree), nullptr);
  PanoramaProjection canvas{360, 180, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
  cv::Mat mapX, mapY;
  populateInverseProjectionMaps(mapX, mapY, canvas, frame, 1920, 1080);
  EXPECT_EQ(mapX.at<float>(90, 0), -1.0f);    // behind the camera
  EXPECT_EQ(mapX.at<float>(90, 130), -1.0f);  // beside the picture
  EXPECT_EQ(mapY.at<float>(10, 180), -1.0f);  // above it
  // Column 180 looks half a degree right of the view axis.
  EXPECT_NEAR(mapX.at<float>(90, 180), 959.5 + 1920 * std::sin(0.5 * kDegree) / (2 * std::tan(25 * kDegree)), 1e-3);
  EXPECT_NEAR(normalizeLongitude(3 * std::numbers::pi), -std::numbers::pi, 1e-12);
  EXPECT_NEAR(normalizeLongitude(-3.5 * std::numbers::pi), 0.5 * std::numbers::pi, 1e-12);

  auto blind = frame;
  blind.verticalFov = std::numbers::pi;
  EXPECT_THROW(populateInverseProjectionMaps(mapX, mapY, canvas, blind, 1920, 1080), std::invalid_argument);
  auto broken = effectiveProjection(
      PanoramaCapturedFrame(std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}), 0, 0,
                            PTZPosition(0, 0, 1), PTZPosition(0, 0, 1), 0),
      gridOf(1), nullptr);
  EXPECT_THROW(projectFrame(broken, canvas, 0.3), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::panorama
