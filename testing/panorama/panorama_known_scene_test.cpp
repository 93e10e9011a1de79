/*
 * Checks the grid panorama compositor end to end against a synthetic scene whose true appearance
 * is known. A test renders a capture from the shared scene, with chosen telemetry errors and
 * gains, composes it to a JPEG, decodes that and compares it with the scene sampled on the same
 * canvas. Scores count only pixels the panorama covers. Where stitching is judged, the same seeded
 * shots are composed with it off and on, and only the order of the two scores is asserted.
 */
#include "testing/panorama/panorama_known_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "panorama/capture/open_cv_grid_panorama_compositor.h"

namespace tavo::panorama::testing {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
// 16:9, like the aspect ratio both grids are built with; change them together.
const cv::Size kFrame(320, 180);

struct Quiet final : PanoramaStitchProgressListener {
  void progress(double, PanoramaStitchStage, const std::string&) override {}
};

const PanoramaKnownScene& scene() {
  static const PanoramaKnownScene instance(7);
  return instance;
}

// Returns the decoded panorama, or an empty Mat when the compositor reports anything but success
// or the JPEG does not decode. Tests must check for empty before measuring, as the helpers' colour
// conversions throw on an empty image.
cv::Mat compose(const PanoramaCaptureResult& capture) {
  static auto primitives = std::make_shared<PanoramaRegistrationPrimitives>();
  OpenCvGridPanoramaCompositor compositor(primitives);
  Quiet quiet;
  auto result = compositor.compose(capture, quiet);
  const auto* success = std::get_if<PanoramaStitchSuccess>(&result);
  if (!success) return {};
  return cv::imdecode(success->jpeg(), cv::IMREAD_COLOR);
}

PanoramaGrid smallFast() {
  return PanoramaGridPlanner().plan(PanoramaCoverage::SMALL, PanoramaFov::FAST, 16.0 / 9.0, 0, 0, 0.3);
}

// Three rows of three shots 20 degrees apart, 30-degree shots.
PanoramaGrid threeByThree() {
  const double h = 30 * kDegree;
  std::vector<PanoramaGridPosition> positions;
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 3; ++i) {
      // Odd rows run backwards, so the sweep is a serpentine: row 0 visits columns 0, 1, 2 and row
      // 1 visits 2, 1, 0. Columns 0 to 2 lie at pan -20, 0 and 20 degrees, so neighbours in a row
      // share about 10 degrees.
      int column = row % 2 == 0 ? i : 2 - i;
      positions.push_back({row, column, geometry::PTZPosition((column - 1) * 20 * kDegree, (row - 1) * 12 * kDegree, h)});
    }
  }
  return PanoramaGrid(positions, h, verticalFov(h, 16.0 / 9.0), 16.0 / 9.0, 0, 0, 0.3);
}

// Where the panorama shows the scene, a few pixels in from its edges.
cv::Mat covered(const cv::Mat& panorama) {
  cv::Mat grey, mask;
  cv::cvtColor(panorama, grey, cv::COLOR_BGR2GRAY);
  // Brightness up to 4 counts as uncovered, which absorbs JPEG noise in the black surround; scene
  // pixels that dark drop out too. The 9x9 erosion then takes 4 pixels off around such areas,
  // though not along the image border.
  cv::threshold(grey, mask, 4, 255, cv::THRESH_BINARY);
  cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
  return mask;
}

// The panorama moved by its overall offset from the reference. Registration keeps its anchor frame where
// telemetry put it, so it cannot remove that frame's own error; what it removes is the frames' disagreement.
cv::Mat alignedTo(const cv::Mat& panorama, const cv::Mat& reference) {
  cv::Mat mask = covered(panorama);
  cv::Mat a, b;
  cv::cvtColor(panorama, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(reference, b, cv::COLOR_BGR2GRAY);
  a.convertTo(a, CV_64F);
  b.convertTo(b, CV_64F);
  // The reference fills the whole canvas, so it is blanked outside the panorama's coverage; scene
  // content the panorama lacks would otherwise disturb the correlation.
  b.setTo(0, mask == 0);
  // The shift leads from a to b and warpAffine maps source to destination, so it is applied
  // unnegated: a detail at x = 100 in the panorama and 103 in the reference gives shift.x = 3 and
  // moves to 103. The strip this exposes turns black, so callers compute covered() again on the
  // result.
  cv::Point2d shift = cv::phaseCorrelate(a, b);
  cv::Mat moved;
  cv::Mat translation = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
  cv::warpAffine(panorama, moved, translation, panorama.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return moved;
}

// The mean offset of ORB features matched between panorama and reference.
double featureOffset(const cv::Mat& panorama, const cv::Mat& reference) {
  auto orb = cv::ORB::create(3000);
  cv::Mat a, b;
  cv::cvtColor(panorama, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(reference, b, cv::COLOR_BGR2GRAY);
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  // Both images use the panorama's mask, so reference features are sought only where the panorama
  // has something to match.
  cv::Mat mask = covered(panorama);
  orb->detectAndCompute(a, mask, ka, da);
  orb->detectAndCompute(b, mask, kb, db);
  std::vector<cv::DMatch> matches;
  // Cross-checking keeps a pair only when each descriptor is the other's nearest.
  cv::BFMatcher(cv::NORM_HAMMING, true).match(da, db, matches);
  double sum = 0;
  int count = 0;
  for (const auto& m : matches) {
    double d = cv::norm(ka[m.queryIdx].pt - kb[m.trainIdx].pt);
    if (d > 12) continue;  // a wrong match, not an offset
    sum += d;
    ++count;
  }
  // Without a usable match the result is huge, because 0 would read as perfect alignment.
  return count == 0 ? 1e9 : sum / count;
}

// How unevenly bright the panorama is against the reference: the spread of the log ratio of their smoothed
// brightness. A common factor does not count; steps between shots do.
double brightnessSpread(const cv::Mat& panorama, const cv::Mat& reference) {
  cv::Mat a, b;
  cv::cvtColor(panorama, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(reference, b, cv::COLOR_BGR2GRAY);
  a.convertTo(a, CV_64F);
  b.convertTo(b, CV_64F);
  cv::GaussianBlur(a, a, {0, 0}, 6);
  cv::GaussianBlur(b, b, {0, 0}, 6);
  cv::Mat ratio;
  // Adding 1 keeps the logarithm finite at black. A panorama at 0.9 of the reference throughout
  // gives about -0.105 everywhere and a spread near 0; equal halves at 0.85 and 1.15 give about
  // -0.163 and 0.140, a spread near 0.15.
  cv::log((a + 1) / (b + 1), ratio);
  cv::Scalar mean, spread;
  cv::meanStdDev(ratio, mean, spread, covered(panorama));
  return spread[0];
}

TEST(PanoramaKnownSceneTest, ExactTelemetryComposesCloseToTheReference) {
  for (bool stitching : {false, true}) {
    auto capture = scene().capture(smallFast(), kFrame, stitching);
    auto panorama = compose(capture);
    ASSERT_FALSE(panorama.empty());
    auto canvas = canvasOf(capture);
    // The PSNR pairs pixels by position, so the sizes must agree first.
    ASSERT_EQ(panorama.size(), cv::Size(canvas.width, canvas.height));
    double psnr = maskedPsnr(panorama, scene().reference(canvas), covered(panorama));
    std::cout << "exact telemetry, stitching " << (stitching ? "on" : "off") << ": PSNR " << psnr << " dB\n";
    EXPECT_GT(psnr, 24) << stitching;
  }
}

TEST(PanoramaKnownSceneTest, StitchingCorrectsTelemetryErrors) {
  // Errors are seeded per shot, so both captures carry the same ones and differ only in the
  // stitching flag. One reference, on the canvas of `off`, serves both panoramas, which must
  // therefore match its size.
  auto plan = PanoramaKnownScene::randomShots(3, 0.4 * kDegree);
  auto off = scene().capture(smallFast(), kFrame, false, plan);
  auto on = scene().capture(smallFast(), kFrame, true, plan);
  auto reference = scene().reference(canvasOf(off));
  auto telemetry = compose(off);
  auto stitched = compose(on);
  ASSERT_FALSE(telemetry.empty());
  ASSERT_FALSE(stitched.empty());
  telemetry = alignedTo(telemetry, reference);
  stitched = alignedTo(stitched, reference);
  ASSERT_FALSE(telemetry.empty());
  ASSERT_FALSE(stitched.empty());
  double psnrOff = maskedPsnr(telemetry, reference, covered(telemetry));
  double psnrOn = maskedPsnr(stitched, reference, covered(stitched));
  double offsetOff = featureOffset(telemetry, reference);
  double offsetOn = featureOffset(stitched, reference);
  std::cout << "telemetry error 0.4 deg: PSNR off " << psnrOff << " dB, on " << psnrOn << " dB; feature offsets off "
            << offsetOff << " px, on " << offsetOn << " px\n";
  EXPECT_GT(psnrOn, psnrOff);
  EXPECT_LT(offsetOn, offsetOff);
}

TEST(PanoramaKnownSceneTest, ExposureCompensationEvensOutShotGains) {
  // With a maximum telemetry error of 0, the shots differ from the plan in gain alone.
  auto plan = PanoramaKnownScene::randomShots(5, 0.0, 0.85, 1.15);
  auto feathered = compose(scene().capture(smallFast(), kFrame, false, plan));
  auto capture = scene().capture(smallFast(), kFrame, true, plan);
  auto compensated = compose(capture);
  ASSERT_FALSE(feathered.empty());
  ASSERT_FALSE(compensated.empty());
  auto reference = scene().reference(canvasOf(capture));
  double spreadFeathered = brightnessSpread(feathered, reference);
  double spreadCompensated = brightnessSpread(compensated, reference);
  std::cout << "shot gains 0.85-1.15: brightness spread feathered " << spreadFeathered << ", compensated "
            << spreadCompensated << "\n";
  EXPECT_LT(spreadCompensated, spreadFeathered);
}

TEST(PanoramaKnownSceneTest, FramesOnRectanglesComposeAsCanvasSizedFrames) {
  auto plan = PanoramaKnownScene::randomShots(9, 0.4 * kDegree, 0.9, 1.1);
  for (bool stitching : {false, true}) {
    auto capture = scene().capture(threeByThree(), kFrame, stitching, plan);
    auto onRectangles = compose(capture);
    setWholeCanvasAreasForTesting(true);
    auto canvasSized = compose(capture);
    // Switched back before the assertions, since a failing ASSERT leaves the test at once and
    // would keep the setting on for later ones.
    setWholeCanvasAreasForTesting(false);
    ASSERT_FALSE(onRectangles.empty());
    ASSERT_EQ(onRectangles.size(), canvasSized.size());
    // The infinity norm is the largest difference in a single channel, so 0 demands identical
    // images.
    EXPECT_EQ(cv::norm(onRectangles, canvasSized, cv::NORM_INF), 0.0) << "stitching " << stitching;
  }
}

}  // namespace
}  // namespace tavo::panorama::testing
