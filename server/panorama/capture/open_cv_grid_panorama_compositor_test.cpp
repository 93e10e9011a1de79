#include "panorama/capture/open_cv_grid_panorama_compositor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tavo::panorama {
namespace {

using geometry::PTZPosition;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Positions and spans are built in radians, so degrees are multiplied by this: 50 * kDegree is
// about 0.873.
constexpr double kDegree = std::numbers::pi / 180;
constexpr double kWide = 16.0 / 9.0;

struct Report {
  double percentage;
  PanoramaStitchStage stage;
  std::string message;
};

// Keeps the reports in the order they arrive, duplicates included, because the tests compare whole
// sequences. Use a new listener for each composition whose sequence is checked, as nothing clears
// the list.
struct RecordingListener final : PanoramaStitchProgressListener {
  std::vector<Report> reports;
  void progress(double percentage, PanoramaStitchStage stage, const std::string& message) override {
    reports.push_back({percentage, stage, message});
  }
  std::vector<double> percentages() const {
    std::vector<double> values;
    for (const auto& r : reports) values.push_back(r.percentage);
    return values;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> values;
    for (const auto& r : reports) values.push_back(r.message);
    return values;
  }
};

// PNG is lossless, so the compositor decodes exactly the pixels a test has drawn. Any colour error
// in a result then comes from the composition or from the JPEG output.
EncodedFrame png(const cv::Mat& picture) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  cv::imencode(".png", picture, *bytes);
  return bytes;
}

// Frames of one colour each, side by side along the pan axis at 40 degrees apart with 50-degree shots.
PanoramaCaptureResult sweep(std::vector<cv::Scalar> colours, bool stitching, EncodedFrame first = nullptr) {
  // Frame i points at i * 40 - 20 degrees: the first at -20 covers -45 to 5 and the second at 20
  // covers -5 to 45, which leaves a shared strip of 10 degrees around zero. Requested and reached
  // positions are the same, so nothing here looks clipped. When `first` is given it replaces the
  // picture of frame 0, and the first colour then just counts as a frame.
  const double fov = 50 * kDegree;
  std::vector<PanoramaCapturedFrame> frames;
  std::vector<PanoramaGridPosition> positions;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    PTZPosition at((static_cast<double>(i) * 40 - 20) * kDegree, 0, fov);
    positions.push_back({0, static_cast<int>(i), at});
    auto bytes = i == 0 && first ? first : png(cv::Mat(58, 103, CV_8UC3, colours[i]));
    frames.emplace_back(bytes, 0, static_cast<int>(i), at, at, 0);
  }
  PanoramaGrid grid(positions, fov, verticalFov(fov, kWide), kWide, 0, 0, 0.3);
  return PanoramaCaptureResult{frames, grid, false, PTZPosition(0, 0, fov), {}, stitching};
}

// A failure becomes an empty matrix, so callers check for emptiness before reading pixels.
// Channels come back in blue, green, red order, and JPEG loss makes tolerances necessary.
cv::Mat decodeResult(const PanoramaStitchResult& result) {
  const auto* success = std::get_if<PanoramaStitchSuccess>(&result);
  if (!success) return {};
  return cv::imdecode(success->jpeg(), cv::IMREAD_COLOR);
}

// An empty string means the composition succeeded, which lets the tests print the reason next to a
// failed expectation.
std::string failureOf(const PanoramaStitchResult& result) {
  const auto* failed = std::get_if<PanoramaStitchFailure>(&result);
  return failed ? failed->failure().message() : "";
}

TEST(PanoramaCompositorTest, InputsThatCannotComposeAreInvalid) {
  OpenCvGridPanoramaCompositor compositor;
  RecordingListener listener;
  // An empty sweep is rejected before the first report, hence the check that the listener heard
  // nothing.
  auto empty = sweep({}, false);
  auto result = compositor.compose(empty, listener);
  EXPECT_EQ(failureOf(result), "At least one captured frame is required.");
  EXPECT_EQ(std::get<PanoramaStitchFailure>(result).failure().status(), PanoramaFailureStatus::INVALID_INPUT);
  EXPECT_TRUE(listener.reports.empty());

  // The three bytes are no image, yet they are not empty, since the captured frame's constructor
  // throws on empty data. The first frame is decoded early to learn the dimensions, so the failure
  // comes after a single report and counts frames from 1.
  auto broken = sweep({cv::Scalar(1, 2, 3), cv::Scalar(4, 5, 6)}, false,
                      std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
  result = compositor.compose(broken, listener);
  EXPECT_EQ(failureOf(result), "Captured frame 1 could not be decoded.");
  EXPECT_THAT(listener.messages(), ElementsAre("Reading captured frame dimensions"));

  // A later frame that does not decode fails the projection.
  RecordingListener later;
  auto second = sweep({cv::Scalar(1, 2, 3), cv::Scalar(4, 5, 6)}, false);
  // The first frame stays readable here, so the dimension step passes and the failure arises
  // later, with a different message but the same status.
  second.capturedFrames[1] = PanoramaCapturedFrame(
      std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9}), 0, 1,
      second.capturedFrames[1].requestedPosition(), second.capturedFrames[1].reachedPosition(), 0);
  result = compositor.compose(second, later);
  EXPECT_EQ(failureOf(result), "A captured frame could not be decoded");
  EXPECT_EQ(std::get<PanoramaStitchFailure>(result).failure().status(), PanoramaFailureStatus::INVALID_INPUT);

  // The captured frame's constructor does not look at its angles, so a NaN pan gets as far as the
  // compositor, which must answer with a failure value.
  auto nanPan = sweep({cv::Scalar(1, 2, 3)}, false);
  nanPan.capturedFrames[0] = PanoramaCapturedFrame(nanPan.capturedFrames[0].sharedEncodedFrame(), 0, 0,
                                                   PTZPosition(0, 0, 1), PTZPosition(std::nan(""), 0, 1), 0);
  EXPECT_EQ(failureOf(compositor.compose(nanPan, later)),
            "Captured frame at grid row 0, column 0 has an invalid reached pan or tilt");
}

// Refinements that cannot run: each raises, and the composition falls back.
struct RaisingRegistration final : PanoramaResidualRegistration {
  PanoramaResidualResult refine(const std::vector<PanoramaResidualProjectedFrame>&, bool) override {
    // The tests look for this text at the end of the fallback report, which proves that the cause
    // is passed on to the listener.
    throw std::runtime_error("no features today");
  }
};
struct RaisingBlender final : PanoramaAdvancedBlender {
  cv::Mat blend(const std::vector<PanoramaBlendInput>&, PanoramaStitchProgressListener&) override {
    throw std::runtime_error("out of seams");
  }
};

TEST(PanoramaCompositorTest, ReportSequencesOfEachRoad) {
  using S = PanoramaStitchStage;
  struct Case {
    const char* name;
    std::size_t frames;
    bool stitching;
    bool raising;
    std::vector<double> percentages;
    std::vector<std::string> fallbacks;  // the reports at 65 and 85, in order
  };
  // A second frame adds the half-way reports, 27.5 before 45 and 67 before 69. The feathered rows
  // go through 85, 90 and 97, while the advanced blend runs from 70 to 94 before 97. In the
  // raising row 85 occurs twice, once for the failed blender and once for the feathered blend that
  // takes over, so that row lists three messages.
  const Case cases[] = {
      {"one frame, stitching off", 1, false, false, {0, 5, 65, 69, 85, 90, 97, 100},
       {"Visual stitching disabled; using PTZ-based projection",
        "Single-frame panorama; visual stitching disabled; using positional feather blend fallback"}},
      {"one frame, stitching on", 1, true, false, {0, 5, 45, 62, 64, 65, 69, 85, 90, 97, 100},
       {"Residual registration skipped for a single-frame panorama",
        "Single-frame panorama; using feather blend fallback"}},
      {"two frames, stitching off", 2, false, false, {0, 5, 65, 67, 69, 85, 90, 97, 100},
       {"Visual stitching disabled; using PTZ-based projection",
        "Visual stitching disabled; using positional feather composition"}},
      // Flat frames offer no features, so the registration declines; the blender runs all its stages.
      {"two frames, stitching on", 2, true, false, {0, 5, 27.5, 45, 62, 64, 65, 67, 69, 70, 76, 77, 84, 85, 94, 97, 100},
       {"Residual registration could not connect grid cells [(0,1)]; using telemetry-only projection",
        "Blending narrow seam transitions with 3 Laplacian pyramid bands"}},
      {"two frames, both refinements raising", 2, true, true, {0, 5, 27.5, 45, 62, 65, 67, 69, 85, 85, 90, 97, 100},
       {"Residual registration failed; using telemetry-only projection: no features today",
        "Advanced seam/multiband blend unavailable; using feather fallback: out of seams",
        "Visual stitching disabled; using positional feather composition"}},
  };
  for (const auto& c : cases) {
    auto compositor = c.raising ? OpenCvGridPanoramaCompositor([] { return std::make_unique<RaisingRegistration>(); },
                                                               std::make_shared<RaisingBlender>())
                                : OpenCvGridPanoramaCompositor();
    RecordingListener listener;
    std::vector<cv::Scalar> colours(c.frames, cv::Scalar(30, 60, 90));
    auto result = compositor.compose(sweep(colours, c.stitching), listener);
    EXPECT_FALSE(decodeResult(result).empty()) << c.name << ": " << failureOf(result);
    EXPECT_THAT(listener.percentages(), ElementsAreArray(c.percentages)) << c.name;
    std::vector<std::string> fallbacks;
    for (const auto& r : listener.reports) {
      // The matching report describes ordinary work and not a fallback, so it is kept out even if
      // it lands on one of these percentages.
      if ((r.percentage == 65 || r.percentage == 85) && r.message != "Matching constrained residuals in adjacent overlaps")
        fallbacks.push_back(r.message);
    }
    EXPECT_THAT(fallbacks, ElementsAreArray(c.fallbacks)) << c.name;
    EXPECT_EQ(listener.reports.back().stage, S::ENCODING_OUTPUT) << c.name;
    // The second report names the canvas size. Comparing it with the decoded picture ties the
    // message to the real output without fixing a size in the test.
    EXPECT_EQ(listener.reports[1].message,
              "Reprojecting " + std::to_string(c.frames) + " frames onto a " +
                  std::to_string(decodeResult(result).cols) + "x" + std::to_string(decodeResult(result).rows) +
                  " spherical canvas")
        << c.name;
  }
}

TEST(PanoramaCompositorTest, TheFeatheredBlendIsTheWeightedMeanAndBlackWhereNoFrameReaches) {
  OpenCvGridPanoramaCompositor compositor;
  RecordingListener listener;
  auto capture = sweep({cv::Scalar(200, 0, 0), cv::Scalar(0, 0, 200)}, false);
  auto panorama = decodeResult(compositor.compose(capture, listener));
  ASSERT_FALSE(panorama.empty());
  int mid = panorama.rows / 2;
  // One eighth in from either side a single frame contributes, so its own colour must come back,
  // blue on the left and red on the right. The middle column lies in the shared strip. The
  // tolerance of 8 absorbs JPEG loss.
  auto left = panorama.at<cv::Vec3b>(mid, panorama.cols / 8);
  auto right = panorama.at<cv::Vec3b>(mid, panorama.cols * 7 / 8);
  auto middle = panorama.at<cv::Vec3b>(mid, panorama.cols / 2);
  EXPECT_NEAR(left[0], 200, 8);
  EXPECT_NEAR(left[2], 0, 8);
  EXPECT_NEAR(right[2], 200, 8);
  // Where both overlap, both colours mix; the corners above the tilted-away edges stay black.
  EXPECT_GT(middle[0], 40);
  EXPECT_GT(middle[2], 40);
  // The norm takes the three channels together, and the bound of 12 leaves room for the colour
  // that JPEG compression spills into black.
  EXPECT_LT(cv::norm(panorama.at<cv::Vec3b>(0, 0)), 12);
}

// A registration that moves the second frame three registration pixels to the right.
struct ShiftingRegistration final : PanoramaResidualRegistration {
  PanoramaResidualResult refine(const std::vector<PanoramaResidualProjectedFrame>& frames, bool) override {
    // There is one transform per frame, in frame order. The default ones leave their frames in
    // place, so just the last frame moves.
    std::vector<PanoramaResidualTransform> transforms(frames.size());
    transforms.back().translationX = 3;
    return {transforms, {"pairs matched: 1"}, "Residual registration accepted"};
  }
};

TEST(PanoramaCompositorTest, RegistrationCanvasesAndTheirCorrectionsScaleToTheFullCanvas) {
  struct Case {
    int width, height, registrationWidth, registrationHeight;
  };
  // One factor serves both sides, so the shape is kept. 1920x1080 halves, 800x400 already fits and
  // stays, and 1000x1080 is limited by its height: 540 / 1080 = 0.5 gives 500x540.
  for (auto c : {Case{1920, 1080, 960, 540}, Case{800, 400, 800, 400}, Case{1000, 1080, 500, 540}}) {
    PanoramaProjection full{c.width, c.height, -1, 2, 1, 2};
    auto registration = OpenCvGridPanoramaCompositor::boundedRegistrationProjection(full);
    EXPECT_EQ(registration.width, c.registrationWidth);
    EXPECT_EQ(registration.height, c.registrationHeight);
    EXPECT_EQ(registration.longitudeSpan, full.longitudeSpan);
  }
  PanoramaProjection full{1920, 1080, -1, 2, 1, 2};
  // Translations are in pixels and grow with the canvas, 1920 / 960 = 2, so 3 and 1 become 6 and
  // 2. The other two values do not depend on the resolution and stay as they are.
  auto scaled = OpenCvGridPanoramaCompositor::scaleTransform({3, 1, 0.01, 0.02},
                                                             OpenCvGridPanoramaCompositor::boundedRegistrationProjection(full), full);
  EXPECT_EQ(scaled, (PanoramaResidualTransform{6, 2, 0.01, 0.02}));

  // The correction reaches the composition: its reports come through, and the result differs from the
  // telemetry-only one.
  OpenCvGridPanoramaCompositor shifted([] { return std::make_unique<ShiftingRegistration>(); }, nullptr);
  RecordingListener listener;
  auto capture = sweep({cv::Scalar(200, 0, 0), cv::Scalar(0, 0, 200)}, true);
  auto moved = decodeResult(shifted.compose(capture, listener));
  EXPECT_THAT(listener.messages(), ::testing::Contains("pairs matched: 1"));
  EXPECT_THAT(listener.messages(), ::testing::Contains("Residual registration accepted"));
  // The same capture goes through the standard registration, which finds no features in flat
  // colours and keeps the telemetry placement. That makes it the baseline for the shifted picture.
  RecordingListener plain;
  auto telemetry = decodeResult(OpenCvGridPanoramaCompositor().compose(capture, plain));
  ASSERT_EQ(moved.size(), telemetry.size());
  EXPECT_GT(cv::norm(moved, telemetry, cv::NORM_INF), 20);
}

TEST(PanoramaCompositorTest, AMovedFrameIsTheCanvasSizedFrameWarped) {
  cv::Mat picture(58, 103, CV_8UC3);
  // Noise differs from pixel to pixel, so even a small misplacement would show up, which a flat
  // picture would hide.
  cv::randu(picture, 0, 255);
  auto capture = sweep({cv::Scalar()}, false, png(picture));
  auto frame = effectiveProjection(capture.capturedFrames[0], capture.grid, nullptr);
  // 400 pixels for 180 degrees and 200 for 90 give the same scale both ways, about 2.2 pixels per
  // degree. The canvas is much larger than the 50-degree shot.
  PanoramaProjection canvas{400, 200, -std::numbers::pi / 2, std::numbers::pi, std::numbers::pi / 4,
                            std::numbers::pi / 2};
  auto projected = projectFrame(frame, canvas, 0.3);
  PanoramaResidualTransform shift{5.5, -3, 0.01, 0.0};
  auto moved = OpenCvGridPanoramaCompositor::transformProjectedFrame(projected, shift);

  cv::Mat expected;
  // The expectation warps the whole canvas, whereas the tested method works on the rectangle
  // around the moved corners. A difference of exactly zero therefore also proves that the
  // rectangle cuts off no part of the mask. The half pixel in 5.5 forces real interpolation.
  cv::warpAffine(projected.canvasFeatherMask(), expected, shift.affineMatrix(), projected.canvas(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT);
  EXPECT_EQ(cv::norm(moved.canvasFeatherMask(), expected, cv::NORM_INF), 0.0);
  cv::Mat validity;
  cv::warpAffine(projected.canvasValidityMask(), validity, shift.affineMatrix(), projected.canvas(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT);
  // Linear interpolation leaves intermediate values along the mask's border, so the plain warp is
  // not yet the expected validity mask.
  keepOnlyFullySampledPixels(validity);
  EXPECT_EQ(cv::norm(moved.canvasValidityMask(), validity, cv::NORM_INF), 0.0);

  // An identity transform keeps the rectangle and the pixels but must still return its own buffer,
  // so that writing to one frame cannot change the other.
  auto same = OpenCvGridPanoramaCompositor::transformProjectedFrame(projected, {});
  EXPECT_EQ(same.area(), projected.area());
  EXPECT_NE(same.image().data, projected.image().data);
  EXPECT_EQ(cv::norm(same.image(), projected.image(), cv::NORM_INF), 0.0);
}

// A blender that hands back one colour.
struct FlatBlender final : PanoramaAdvancedBlender {
  cv::Mat blend(const std::vector<PanoramaBlendInput>& frames, PanoramaStitchProgressListener& listener) override {
    listener.progress(70, PanoramaStitchStage::EXPOSURE_COMPENSATION, "Compensating");
    // The blend has to cover the whole canvas, so its size comes from the canvas that the first
    // input carries.
    return cv::Mat(frames.front().canvas, CV_8UC3, cv::Scalar(10, 200, 10));
  }
};

TEST(PanoramaCompositorTest, AnAdvancedBlendIsEncodedAsItIs) {
  OpenCvGridPanoramaCompositor compositor([] { return std::make_unique<ShiftingRegistration>(); },
                                          std::make_shared<FlatBlender>());
  RecordingListener listener;
  // These colours are almost black, so a green value near 200 can come from the blender alone.
  auto panorama = decodeResult(compositor.compose(sweep({cv::Scalar(1), cv::Scalar(2)}, true), listener));
  ASSERT_FALSE(panorama.empty());
  EXPECT_NEAR(panorama.at<cv::Vec3b>(5, 5)[1], 200, 3);
  EXPECT_THAT(listener.percentages(), ::testing::IsSupersetOf({70.0, 97.0, 100.0}));
  // 90 belongs to the feathered path, so its absence shows that the blended picture went straight
  // to encoding.
  EXPECT_THAT(listener.percentages(), ::testing::Not(::testing::Contains(90.0)));
}

}  // namespace
}  // namespace tavo::panorama
