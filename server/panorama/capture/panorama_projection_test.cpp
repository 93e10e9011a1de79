/*
 * Checks how captured frames are placed on an equirectangular canvas, from their angles through
 * the canvas size to the remapped pixels and masks. Small builders encode a picture, wrap it in a
 * captured frame at a chosen position and pair it with a one-position grid; effectiveProjection
 * then yields the angles, projection sizes the canvas and projectFrame fills the frame's area. The
 * tests that compare an area with the whole canvas build their reference with cv::remap over
 * canvas-sized maps and demand a difference of exactly 0. Angles are mostly written in degrees and
 * multiplied by kDegree, because the projection functions take radians.
 */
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

// PNG is lossless, so the decoded frame equals `picture` bit for bit; the exact comparisons and
// the checks for pure colours below rely on that.
EncodedFrame pngOf(const cv::Mat& picture) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  cv::imencode(".png", picture, *bytes);
  return bytes;
}

// The default picture is 16x9 and its pixels are never set, so it suits only tests that read
// angles or maps. The same position goes in for both position arguments, and row and column are 0,
// as the warning texts below expect.
PanoramaCapturedFrame frameAt(PTZPosition reached, EncodedFrame bytes = pngOf(cv::Mat(9, 16, CV_8UC3))) {
  return PanoramaCapturedFrame(std::move(bytes), 0, 0, reached, reached, 0);
}

// The vertical field of view follows from the horizontal one: for 50 degrees, 2 * atan(tan(25) /
// 1.7778) gives 29.395 degrees, the latitude span that the single-frame canvas is checked against.
PanoramaGrid gridOf(double hfov) {
  return PanoramaGrid({PanoramaGridPosition{0, 0, PTZPosition(0, 0, hfov)}}, hfov, verticalFov(hfov, kWide), kWide, 0,
                      0, 0.3);
}

// Passes no listener, so a field of view that had to be replaced would go unnoticed here; callers
// give usable ones.
std::vector<PanoramaFrameProjection> projections(const PanoramaGrid& grid, const std::vector<PTZPosition>& reached) {
  std::vector<PanoramaFrameProjection> frames;
  for (const auto& position : reached) frames.push_back(effectiveProjection(frameAt(position), grid, nullptr));
  return frames;
}

// Keeps each report in order, so a test can check how many there were as well as their text.
struct RecordingStitchListener final : PanoramaStitchProgressListener {
  std::vector<std::pair<double, std::string>> reports;
  void progress(double percentage, PanoramaStitchStage stage, const std::string& message) override {
    EXPECT_EQ(stage, PanoramaStitchStage::PREPARING_FRAMES);
    reports.emplace_back(percentage, message);
  }
};

// The canvas takes its pixel density from the frames, then shrinks as a whole when it would exceed
// 1920x1080.
TEST(PanoramaProjectionTest, CanvasesFollowTheFramesExtentAndResolution) {
  PanoramaGridPlanner planner;
  auto full = planner.plan(PanoramaCoverage::FULL, PanoramaFov::BALANCED, kWide, 0, 0, 0.3);
  auto small = planner.plan(PanoramaCoverage::SMALL, PanoramaFov::BALANCED, kWide, 0, 0, 0.3);
  // Pretends that the camera reached each planned position exactly, so the extent depends on the
  // plan alone.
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
  // The sizes follow from the density at the picture's centre. A 1920 pixel frame of 50 degrees
  // has 960 / tan(25 degrees) = 2058.7 pixels per radian; times 0.8727 radians that is 1796.6,
  // rounded up to 1797, and times 0.5130 it is 1056.2, so 1057. Across the back, pans 170 and -170
  // span 145 to 215 degrees, which would need 2515 pixels; cut to 1920, the density falls to
  // 1571.5 and the height becomes 806.3, so 807.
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
  // A FULL sweep must reach both poles: 180 degrees of latitude against 360 of longitude is what
  // makes its canvas 1920x960, half as high as wide.
  auto whole = projection(projections(full, planned(full)), 1920, 1080);
  EXPECT_NEAR(whole.latitudeMax, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(whole.latitudeSpan, std::numbers::pi, 1e-12);
  // Without frames there is no extent to measure, so an exception is expected, not a default
  // canvas.
  EXPECT_THROW(projection({}, 10, 10), std::invalid_argument);
}

TEST(PanoramaProjectionTest, FullPanNeedsPansThatCloseTheCircle) {
  auto grid = gridOf(50 * kDegree);
  // Each pan gets a 50 degree field of view, so a gap between neighbouring pans can be compared
  // with 50.
  auto at = [&](std::vector<double> pans) {
    std::vector<PTZPosition> reached;
    for (double pan : pans) reached.emplace_back(pan * kDegree, 0, 50 * kDegree);
    return coversFullPan(projections(grid, reached));
  };
  // The number of frames proves nothing: four at one pan leave the rest of the circle open.
  EXPECT_FALSE(at({30, 30, 30, 30}));
  EXPECT_FALSE(at({0}));
  // Gaps of exactly 50 degrees, as wide as one frame, still count as closed; the last one, from
  // 350 back to 0, is 10.
  EXPECT_TRUE(at({0, 50, 100, 150, 200, 250, 300, 350}));
  // Evenly spaced all round, but each gap of 60 degrees is wider than a 50 degree frame.
  EXPECT_FALSE(at({0, 60, 120, 180, 240, 300}));
  // The wrap-around gap counts: 80 degrees from 280 back to 0.
  EXPECT_TRUE(at({0, 40, 80, 120, 160, 200, 240, 280, 320}));
  EXPECT_FALSE(at({0, 40, 80, 120, 160, 200, 240, 280}));
}

TEST(PanoramaProjectionTest, UnusableReachedFovsFallBackToTheGridWithOneWarning) {
  auto grid = gridOf(40 * kDegree);
  // 0 and pi are the excluded ends of the usable range; NaN and infinity need catching too. The
  // listener is made anew for each value, so exactly one report per frame can be demanded.
  for (double fov : {0.0, std::numbers::pi, kNaN, std::numeric_limits<double>::infinity()}) {
    RecordingStitchListener listener;
    auto frame = effectiveProjection(frameAt(PTZPosition(0.1, 0.2, fov)), grid, &listener);
    EXPECT_EQ(frame.horizontalFov, grid.horizontalFov());
    EXPECT_EQ(frame.verticalFov, grid.verticalFov());
    // The substituted field of view must also replace the one inside the reached position, while
    // pan and tilt stay as reached; otherwise the two would disagree.
    EXPECT_EQ(frame.reachedPosition, PTZPosition(0.1, 0.2, grid.horizontalFov()));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].first, 1.0);
    EXPECT_THAT(listener.reports[0].second, ::testing::StartsWith("Captured frame at grid row 0, column 0 has an "
                                                                  "invalid reached FOV ("));
  }
  RecordingStitchListener listener;
  effectiveProjection(frameAt(PTZPosition(0, 0, 0.0)), grid, &listener);
  // Pins the whole message, including that a zero is printed as 0.0.
  EXPECT_EQ(listener.reports[0].second,
            "Captured frame at grid row 0, column 0 has an invalid reached FOV (0.0); using the planned grid FOV");
  // A usable reached field of view wins over the 40 degree grid, and the vertical one is derived
  // from it: about 17.1 degrees for 30, where the grid's would be 23.1.
  auto usable = effectiveProjection(frameAt(PTZPosition(0, 0, 30 * kDegree)), grid, &listener);
  EXPECT_DOUBLE_EQ(usable.verticalFov, verticalFov(30 * kDegree, kWide));
  // Pan and tilt have no fallback, unlike the field of view: a value that is not finite throws,
  // with or without a listener.
  EXPECT_THROW(effectiveProjection(frameAt(PTZPosition(kNaN, 0, 0.5)), grid, nullptr), std::invalid_argument);
}

TEST(PanoramaProjectionTest, FeatherWeightsRampOverTheEdges) {
  auto mask = featherMask(10, 4, 0.3);
  // The ramp is 10 * 0.3 = 3 pixels wide, so the weights rise as 1/3, 2/3, 1. Vertically 4 * 0.3
  // leaves a ramp of one pixel, which already has full weight, so the four rows are alike.
  const float expected[] = {1.f / 3, 2.f / 3, 1, 1, 1, 1, 1, 1, 2.f / 3, 1.f / 3};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_FLOAT_EQ(mask.at<float>(y, x), expected[x]) << x << "," << y;
  }
  auto large = featherMask(1920, 1080, 0.3);
  // The weight is the product of both directions: ramps of 1920 * 0.3 = 576 and 1080 * 0.3 = 324
  // pixels start at 1/576 and 1/324 in the corner. It is small but above 0.
  EXPECT_FLOAT_EQ(large.at<float>(0, 0), static_cast<float>((1.0 / 576) * (1.0 / 324)));
  EXPECT_FLOAT_EQ(large.at<float>(540, 960), 1.0f);
  // A fraction of 0 means no ramp: even the smallest weight is 1.
  double none = 0;
  cv::minMaxLoc(featherMask(1920, 1080, 0.0), &none);
  EXPECT_EQ(none, 1.0);
  // Ramps of 1920 * 0.9 = 1728 pixels from both sides overlap, and the nearer edge decides. The
  // middle pixels are 960 steps from it, so the weight peaks at 960 / 1728 = 0.556 and never
  // reaches 1.
  double widest = 0;
  cv::minMaxLoc(featherMask(1920, 1, 0.9), nullptr, &widest);
  EXPECT_NEAR(widest, 960.0 / 1728, 1e-6);
}

TEST(PanoramaProjectionTest, AProjectedFrameHoldsOnlyItsAreaAndReadsLikeTheCanvasSizedForm) {
  cv::Mat picture(90, 160, CV_8UC3);
  // Random pixels make a shift or a wrong sample show up as a difference, which a flat picture
  // would hide.
  cv::randu(picture, 0, 255);
  auto bytes = pngOf(picture);
  auto grid = gridOf(40 * kDegree);
  auto left = effectiveProjection(frameAt(PTZPosition(-60 * kDegree, 0, 40 * kDegree), bytes), grid, nullptr);
  auto right = effectiveProjection(frameAt(PTZPosition(60 * kDegree, 0.1, 40 * kDegree), bytes), grid, nullptr);
  // The second frame only widens the canvas, so that the area of `right` stays clearly smaller
  // than the whole.
  auto canvas = projection({left, right}, picture.cols, picture.rows);
  auto projected = projectFrame(right, canvas, 0.3);

  EXPECT_LT(projected.area().width, canvas.width / 2);
  EXPECT_EQ(projected.image().size(), projected.area().size());
  // The canvas-sized projection done in one piece.
  cv::Mat mapX, mapY;
  populateInverseProjectionMaps(mapX, mapY, canvas, right, picture.cols, picture.rows);
  cv::Mat image, feather, validity;
  // Seen pixels may sample up to half a pixel outside the outermost pixel centres. The image
  // repeats its edge there, while the two masks below blend with 0.
  cv::remap(picture, image, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(featherMask(picture.cols, picture.rows, 0.3), feather, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), validity, mapX, mapY, cv::INTER_LINEAR,
            cv::BORDER_CONSTANT);
  // Must follow the remap: a sample half outside the frame blends 255 with 0 and is no longer 255,
  // so it drops out of the mask here.
  keepOnlyFullySampledPixels(validity);
  // The threshold is -1, the mark for unseen pixels, and not 0, since coordinates between -0.5 and
  // 0 still belong to the frame's rim.
  cv::Mat seen = mapX > -1.0f;  // beside the frame the image holds border colours of its own (next test)
  EXPECT_EQ(cv::norm(projected.canvasImage(), image, cv::NORM_INF, seen), 0.0);
  EXPECT_EQ(cv::norm(projected.canvasFeatherMask(), feather, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(projected.canvasValidityMask(), validity, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::countNonZero(projected.validityMask()), 0);

  projected.close();
  EXPECT_TRUE(projected.image().empty());
  EXPECT_TRUE(projected.featherMask().empty());
}

TEST(PanoramaProjectionTest, BesideTheFrameTheCanvasHoldsItsBorderColours) {
  // Quadrants: blue top left, green top right, red bottom left, white bottom right.
  cv::Mat picture(90, 160, CV_8UC3);
  // OpenCV keeps the channels as blue, green, red, so (255, 0, 0) is blue.
  const cv::Vec3b blue(255, 0, 0), green(0, 255, 0), red(0, 0, 255), white(255, 255, 255);
  picture(cv::Rect(0, 0, 80, 45)).setTo(cv::Scalar(blue));
  picture(cv::Rect(80, 0, 80, 45)).setTo(cv::Scalar(green));
  picture(cv::Rect(0, 45, 80, 45)).setTo(cv::Scalar(red));
  picture(cv::Rect(80, 45, 80, 45)).setTo(cv::Scalar(white));
  auto bytes = pngOf(picture);
  auto grid = gridOf(40 * kDegree);
  auto at = [&](double pan, double tilt) {
    return effectiveProjection(frameAt(PTZPosition(pan * kDegree, tilt * kDegree, 40 * kDegree), bytes), grid, nullptr);
  };
  auto middle = at(0, 0);
  // The outer frames mirror each other about pan 0, tilt 0, so the canvas centre looks along the
  // axis of `middle`, where its four colours meet.
  auto canvas = projection({at(-60, -30), middle, at(60, 30)}, picture.cols, picture.rows);
  auto projected = projectFrame(middle, canvas, 0.3);
  const cv::Mat image = projected.canvasImage();
  const cv::Rect area = projected.area();
  // The canvas must go on above and below the area, or the points beyond it in those directions
  // would test nothing.
  ASSERT_GT(area.y, 0);
  ASSERT_LT(area.br().y, canvas.height);
  const int cx = canvas.width / 2, cy = canvas.height / 2;
  // A twentieth of the height, some 4 degrees, keeps these rows clear of the colour change at the
  // centre yet well inside the frame's 23 degrees.
  const int above = cy - canvas.height / 20, below = cy + canvas.height / 20;
  struct Case {
    const char* where;
    cv::Point at;
    cv::Vec3b colour;
  };
  // Points inside the area sit in its 16 pixel margin. br() is exclusive, so br().x - 3 lies as
  // far from the right edge as x + 2 does from the left.
  const Case cases[] = {
      {"left of it, upper half, in its area", {area.x + 2, above}, blue},
      {"left of it, lower half, in its area", {area.x + 2, below}, red},
      {"right of it, upper half, in its area", {area.br().x - 3, above}, green},
      {"right of it, lower half, in its area", {area.br().x - 3, below}, white},
      {"above it, right half, in its area", {cx + 20, area.y + 2}, green},
      {"below it, left half, in its area", {cx - 20, area.br().y - 3}, red},
      {"far left, beyond its area, upper half", {canvas.width / 8, above}, blue},
      {"far right, beyond its area, lower half", {canvas.width * 7 / 8, below}, white},
      {"far above, beyond its area, right half", {cx + 20, 1}, green},
      {"far below, beyond its area, left half", {cx - 20, canvas.height - 2}, red},
      {"far below and right, beyond its area", {canvas.width - 2, canvas.height - 2}, white},
  };
  for (const auto& c : cases) {
    // Makes sure the point really is outside the frame, so the colour found there comes from the
    // border fill and not from a normal sample.
    ASSERT_EQ(projected.canvasValidityMask().at<std::uint8_t>(c.at), 0) << c.where << ": outside the frame";
    EXPECT_EQ(image.at<cv::Vec3b>(c.at), c.colour) << c.where;
  }
}

// Frames all over the sphere, over seams and poles, on whole and partial canvases: the maps cover only what the
// frame's outline bounds, and nothing the whole-canvas maps see is lost; on the whole canvas a frame reads as its
// rectangle form does.
TEST(PanoramaProjectionTest, OnlyTheFramesFootprintIsMappedAndNothingItSeesIsLost) {
  cv::Mat picture(45, 80, CV_8UC3);
  cv::randu(picture, 0, 255);
  auto bytes = pngOf(picture);
  const double pi = std::numbers::pi;
  // One pixel per degree over the whole sphere, with the seam at 180 degrees.
  const PanoramaProjection sphere{360, 180, -pi, 2 * pi, pi / 2, pi};
  // Runs from longitude 100 to 250 and latitude 50 to -50, so it passes 180 degrees without a
  // seam. A pan of -120 appears at 240; one of -100 is at 260, beyond the right edge, yet a 40
  // degree frame still reaches in from 240.
  const PanoramaProjection band{300, 120, 100 * kDegree, 150 * kDegree, 50 * kDegree, 100 * kDegree};
  struct Case {
    const char* name;
    PanoramaProjection canvas;
    double pan, tilt, fov;  // degrees
    bool seesNothing = false;
  };
  const Case cases[] = {
      {"centre", sphere, 0, 0, 40},
      {"across the seam", sphere, 178, 5, 30},
      {"across the seam, the other way", sphere, -179, -10, 60},
      {"near the north pole", sphere, 30, 62, 50},
      {"holding the north pole", sphere, -80, 80, 50},
      {"holding the south pole", sphere, 100, -85, 40},
      {"straight down, wide", sphere, 0, -90, 120},
      {"narrow", sphere, 45, 20, 3},
      {"band, inside", band, 170, 10, 40},
      {"band, past the longitude wrap", band, -120, -20, 50},
      {"band, past its right edge", band, -100, 0, 40},
      {"band, off it", band, 0, 0, 30, true},
  };
  for (const auto& c : cases) {
    auto frame = effectiveProjection(frameAt(PTZPosition(c.pan * kDegree, c.tilt * kDegree, c.fov * kDegree), bytes),
                                     gridOf(c.fov * kDegree), nullptr);
    auto projected = projectFrame(frame, c.canvas, 0.3);
    cv::Mat mapX, mapY;
    populateInverseProjectionMaps(mapX, mapY, c.canvas, frame, picture.cols, picture.rows);
    cv::Rect seen = cv::boundingRect(mapX > -1.0f);  // seen pixels reach half a pixel beyond the centres
    ASSERT_EQ(seen.empty(), c.seesNothing) << c.name;
    cv::Rect expected;
    // An empty footprint stays empty; growing it by the margin would give a frame that sees
    // nothing an area. Otherwise the margin is cut at the canvas edges: a footprint starting at
    // column 5 would start at -11 and begins at 0 instead.
    if (!seen.empty()) {
      expected = cv::Rect(seen.x - kProjectedFrameMargin, seen.y - kProjectedFrameMargin,
                          seen.width + 2 * kProjectedFrameMargin, seen.height + 2 * kProjectedFrameMargin) &
                 cv::Rect(0, 0, c.canvas.width, c.canvas.height);
    }
    EXPECT_EQ(projected.area(), expected) << c.name;
    cv::Mat feather, validity;
    cv::remap(featherMask(picture.cols, picture.rows, 0.3), feather, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::remap(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), validity, mapX, mapY, cv::INTER_LINEAR,
              cv::BORDER_CONSTANT);
    keepOnlyFullySampledPixels(validity);
    EXPECT_EQ(cv::norm(projected.canvasFeatherMask(), feather, cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(projected.canvasValidityMask(), validity, cv::NORM_INF), 0.0) << c.name;

    // The switch outlasts the call, so it goes back to false before the next case, whose area must
    // again be only the grown footprint.
    setWholeCanvasAreasForTesting(true);
    auto whole = projectFrame(frame, c.canvas, 0.3);
    setWholeCanvasAreasForTesting(false);
    EXPECT_EQ(whole.area(), cv::Rect(0, 0, c.canvas.width, c.canvas.height)) << c.name;
    // Compares without a mask, so the border colours beside the frame must agree as well as the
    // pixels it sees.
    EXPECT_EQ(cv::norm(whole.image(), projected.canvasImage(), cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(whole.validityMask(), projected.canvasValidityMask(), cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(whole.featherMask(), projected.canvasFeatherMask(), cv::NORM_INF), 0.0) << c.name;
  }
}

// Sources kept between calls must be rebuilt when either the size or the fraction changes.
TEST(PanoramaProjectionTest, SharedSourcesFollowTheFrameSizeAndFeatherFraction) {
  PanoramaProjectionSources shared;
  struct Case {
    cv::Size size;
    double fraction;
  };
  // The order matters: first only the fraction changes, then only the size, then the size returns
  // to an earlier one. A matrix left over from the previous step would differ from the fresh
  // projection in size or in weights.
  for (auto c : {Case{{80, 45}, 0.3}, Case{{80, 45}, 0.1}, Case{{64, 36}, 0.1}, Case{{80, 45}, 0.1}}) {
    cv::Mat picture(c.size, CV_8UC3);
    cv::randu(picture, 0, 255);
    auto frame = effectiveProjection(frameAt(PTZPosition(10 * kDegree, 5 * kDegree, 40 * kDegree), pngOf(picture)),
                                     gridOf(40 * kDegree), nullptr);
    PanoramaProjection canvas{
        360, 180, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
    auto fresh = projectFrame(frame, canvas, c.fraction);
    auto sharing = projectFrame(frame, canvas, c.fraction, &shared);
    EXPECT_EQ(cv::norm(sharing.featherMask(), fresh.featherMask(), cv::NORM_INF), 0.0) << c.size << " " << c.fraction;
    EXPECT_EQ(cv::norm(sharing.validityMask(), fresh.validityMask(), cv::NORM_INF), 0.0) << c.size;
  }
}

// The frame spans 145 to 195 degrees, so it fills the canvas from 145 to 180 and again from -180
// to -165.
TEST(PanoramaProjectionTest, AFrameAcrossTheSeamOfAFullCanvasLandsInTwoPieces) {
  cv::Mat picture(90, 160, CV_8UC3, cv::Scalar(10, 20, 30));
  auto frame = effectiveProjection(frameAt(PTZPosition(170 * kDegree, 0, 50 * kDegree), pngOf(picture)),
                                   gridOf(50 * kDegree), nullptr);
  PanoramaProjection canvas{720, 360, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
  auto projected = projectFrame(frame, canvas, 0.3);
  // One rectangle has to hold both pieces, so it takes the full width although the frame covers
  // only 50 of 360 degrees.
  EXPECT_EQ(projected.area().width, 720);
  auto validity = projected.canvasValidityMask();
  // Two pixels per degree from -180: longitude 175 falls at column 710 and 0 at column 360. Row
  // 180 is the horizon.
  auto column = [&](double longitude) {
    return static_cast<int>((longitude * kDegree + std::numbers::pi) / (2 * std::numbers::pi) * 720);
  };
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(175)), 255);
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(-170)), 255);
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(0)), 0);
  // 5 degrees past the frame's edge at -165 but inside the area: the area alone does not make a
  // pixel valid, the mask does.
  EXPECT_EQ(validity.at<std::uint8_t>(180, column(-160)), 0);
}

TEST(PanoramaProjectionTest, MapsMarkWhatTheFrameCannotSee) {
  auto frame = effectiveProjection(frameAt(PTZPosition(0, 0, 50 * kDegree)), gridOf(50 * kDegree), nullptr);
  // One pixel per degree, sampled at pixel centres: column x looks at longitude x - 179.5 and row
  // y at latitude 89.5 - y. Column 130 thus looks 49.5 degrees left, past the frame's 25, and row
  // 10 looks 79.5 degrees up.
  PanoramaProjection canvas{360, 180, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
  cv::Mat mapX, mapY;
  // The size passed in counts, not that of the encoded 16x9 picture. The picture centre is then
  // 959.5, and half a degree to the right adds about 17.97 pixels, so column 180 samples near
  // 977.47.
  populateInverseProjectionMaps(mapX, mapY, canvas, frame, 1920, 1080);
  EXPECT_EQ(mapX.at<float>(90, 0), -1.0f);    // behind the camera
  EXPECT_EQ(mapX.at<float>(90, 130), -1.0f);  // beside the picture
  EXPECT_EQ(mapY.at<float>(10, 180), -1.0f);  // above it
  // Column 180 looks half a degree right of the view axis.
  EXPECT_NEAR(mapX.at<float>(90, 180), 959.5 + 1920 * std::sin(0.5 * kDegree) / (2 * std::tan(25 * kDegree)), 1e-3);
  // The range is half open: 3 pi comes out as -pi, not pi. -3.5 pi gains two full turns and
  // becomes 0.5 pi.
  EXPECT_NEAR(normalizeLongitude(3 * std::numbers::pi), -std::numbers::pi, 1e-12);
  EXPECT_NEAR(normalizeLongitude(-3.5 * std::numbers::pi), 0.5 * std::numbers::pi, 1e-12);

  // Only the vertical field of view is made unusable, so the exception shows that it is checked
  // apart from the horizontal one.
  auto blind = frame;
  blind.verticalFov = std::numbers::pi;
  EXPECT_THROW(populateInverseProjectionMaps(mapX, mapY, canvas, blind, 1920, 1080), std::invalid_argument);
  // Three bytes that are no picture still get their angles, which come from the position and the
  // grid; the failure appears only when projectFrame decodes them.
  auto broken = effectiveProjection(
      PanoramaCapturedFrame(std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}), 0, 0,
                            PTZPosition(0, 0, 1), PTZPosition(0, 0, 1), 0),
      gridOf(1), nullptr);
  EXPECT_THROW(projectFrame(broken, canvas, 0.3), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::panorama
