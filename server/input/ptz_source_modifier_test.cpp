/*
 * Tests the cropping of single pictures and then the movement over time, feeding frames with
 * made-up timestamps so that no test depends on the real clock. The fixture counts its frames, and
 * each further frame advances the modifier by one thirtieth of a second. Windows are checked by
 * asking OpenCV where a view lies in the picture it was cut from, which works because cropping
 * copies no pixels.
 */
#include "input/ptz_source_modifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "devices/testing/log_capture.h"

namespace tavo::input {
namespace {

constexpr std::int64_t kFrameNanos = 33'333'333;

cv::Mat uniformPicture(int width, int height) {
  // cv::Mat takes rows before columns, hence the height first.
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(5, 6, 7));
}

// Feeds frames of one picture size at 30 per second from time 0.
class PTZSourceModifierTest : public ::testing::Test {
 protected:
  // Both forms of next() share the counter, so sizes can be mixed without time standing still or
  // running backwards. The first frame has timestamp 0 and runs no step.
  input::VideoFramePtr next() { return modifier.modify(input::makeVideoFrame(hd, (frames++) * kFrameNanos)); }
  input::VideoFramePtr next(int width, int height) {
    return modifier.modify(input::makeVideoFrame(uniformPicture(width, height), (frames++) * kFrameNanos));
  }
  void run(int count) {
    for (int i = 0; i < count; ++i) next();
  }

  const cv::Mat hd = uniformPicture(1920, 1080);
  PTZSourceModifier modifier;
  std::int64_t frames = 0;
};

struct Window {
  int left, top, width, height;
};

// Where the view lies in the picture it was cut from.
Window windowOf(const cv::Mat& view) {
  cv::Size whole;
  cv::Point offset;
  view.locateROI(whole, offset);
  return {offset.x, offset.y, view.cols, view.rows};
}

TEST(FrameCropperTest, ZoomBelowOneIsRefused) {
  FrameCropper cropper;
  auto source = uniformPicture(100, 100);
  EXPECT_THAT([&] { cropper.crop(source, 0, 0, 0.5); },
              ::testing::ThrowsMessage<std::invalid_argument>("Zoom factor must be greater than 1.0"));
  EXPECT_EQ(cropper.crop(source, 0, 0, 1.0).size(), source.size());
}

TEST(FrameCropperTest, WindowsAreViewsCutAtTheEdges) {
  FrameCropper cropper;
  auto source = uniformPicture(1920, 1080);
  struct Case {
    double x, y, zoom;
    Window expected;
  };
  // At zoom 2 the window is 960 wide; x = 0.25 puts its centre at 1440 and its left edge at 960.
  // In the last case a 480 by 270 window is centred on the bottom right corner, so only 240 by 135
  // of it remain.
  const std::vector<Case> cases{
      {0, 0, 2.0, {480, 270, 960, 540}},       {0.25, 0, 2.0, {960, 270, 960, 540}}, {0, 0.25, 2.0, {480, 0, 960, 540}},
      {0.5, 0, 2.0, {1440, 270, 480, 540}},  // past the right edge: cut, not shifted
      {0.5, -0.5, 4.0, {1680, 945, 240, 135}},
  };
  for (const auto& c : cases) {
    auto view = cropper.crop(source, c.x, c.y, c.zoom);
    auto window = windowOf(view);
    EXPECT_EQ(window.left, c.expected.left) << c.x << "," << c.y << "," << c.zoom;
    EXPECT_EQ(window.top, c.expected.top) << c.x << "," << c.y << "," << c.zoom;
    EXPECT_EQ(window.width, c.expected.width) << c.x << "," << c.y << "," << c.zoom;
    EXPECT_EQ(window.height, c.expected.height) << c.x << "," << c.y << "," << c.zoom;
    // A view keeps the start of the buffer it was cut from, whatever its own offset.
    EXPECT_EQ(view.datastart, source.datastart) << "a view, not a copy";
  }
}

TEST_F(PTZSourceModifierTest, TheFirstFrameIsTheWholePictureAndRunsNoStep) {
  modifier.setSpeeds(1.0, 1.0, 1.0);
  auto in = input::makeVideoFrame(uniformPicture(1920, 1080), 42);
  auto out = modifier.modify(in);
  EXPECT_EQ(out, in);
  EXPECT_EQ(modifier.frameWidth(), 1920);
  EXPECT_EQ(modifier.frameHeight(), 1080);
  EXPECT_EQ(modifier.lastTimestamp(), 42);
  // Speeds were commanded before the frame, so a 0 here shows that the ramp did not run.
  EXPECT_EQ(modifier.currentPanSpeed(), 0.0);
}

TEST_F(PTZSourceModifierTest, OddSizesLoseTheirFirstColumnOrRowAtRest) {
  auto wide = next(1281, 720);
  EXPECT_EQ(windowOf(wide->frame()).left, 1);
  EXPECT_EQ(wide->frame().cols, 1280);
  // The same fixture frame count gives this second frame a real step, but with all speeds at 0
  // only the odd height matters.
  EXPECT_EQ(wide->frame().rows, 720);
  auto tall = next(1280, 721);
  EXPECT_EQ(windowOf(tall->frame()).top, 1);
  EXPECT_EQ(tall->frame().rows, 720);
  EXPECT_EQ(tall->timestamp(), kFrameNanos);
}

TEST_F(PTZSourceModifierTest, PanIsBoundedByTheZoomSoTheWindowStaysInThePicture) {
  modifier.stopAndMoveTo(1.0, 0, 2.0, 1.0);
  // About 6.6 seconds, while the zoom from 1 to 2 takes 0.83. The pan of 1.0 was cut to 0.25, the
  // limit at zoom 2, where the window's right edge meets the picture's.
  run(200);
  EXPECT_NEAR(modifier.panPos(), 0.25, 0.001);
  EXPECT_FALSE(modifier.isMovingToPreset());
  auto out = next();
  auto window = windowOf(out->frame());
  EXPECT_EQ(window.left, 960);
  EXPECT_EQ(window.left + window.width, 1920);
}

TEST_F(PTZSourceModifierTest, SpeedsRampUpWithLimitedAccelerationAndDropToZero) {
  // Spends the first frame, which runs no step, so that every frame counted below is one step of
  // the ramp.
  next();
  modifier.setSpeeds(1.0, 0, 0);
  // Nine steps of 0.1 make about 0.9. The tenth ends a hair below 1.0, because the frame time is
  // rounded down, hence the tolerance.
  run(9);
  EXPECT_LT(modifier.currentPanSpeed(), 0.95);
  run(1);
  EXPECT_NEAR(modifier.currentPanSpeed(), 1.0, 1e-6) << "full speed after a third of a second";
  modifier.setSpeeds(0, 0, 0);
  run(10);
  EXPECT_EQ(modifier.currentPanSpeed(), 0.0) << "exactly zero once within the dead band";
}

// Each axis overshoots on its last step here, so it lands on the target exactly.
TEST_F(PTZSourceModifierTest, APresetMoveLandsExactlyOnItsTargetAndSaysSo) {
  devices::testing::LogCapture log;
  next();
  modifier.stopAndMoveTo(0.1, -0.05, 1.5, 1.0);
  run(300);
  EXPECT_FALSE(modifier.isMovingToPreset());
  EXPECT_EQ(modifier.panPos(), 0.1);
  EXPECT_EQ(modifier.tiltPos(), -0.05);
  EXPECT_EQ(modifier.zoomPos(), 1.5);
  EXPECT_EQ(modifier.currentPanSpeed(), 0.0);
  EXPECT_EQ(modifier.currentZoomSpeed(), 0.0);
  // Arriving clears the preset flag, so the many frames that follow do not log it again.
  EXPECT_EQ(log.matching("Move to preset: Target reached").size(), 1u);
}

TEST_F(PTZSourceModifierTest, TargetsAreClampedButTheLogShowsWhatWasAsked) {
  devices::testing::LogCapture log;
  next();
  modifier.stopAndMoveTo(1.0, -1.0, 7, 1.0);
  EXPECT_TRUE(log.contains("Starting move to preset: pan=1.0, tilt=-1.0, zoom=7.0"));
  // Zoom 7 is cut to 5, which takes about 3.3 seconds of these 20, and the limit there is 0.4 for
  // pan and tilt.
  run(600);
  EXPECT_FALSE(modifier.isMovingToPreset());
  EXPECT_NEAR(modifier.zoomPos(), 5.0, 0.001);
  EXPECT_NEAR(modifier.panPos(), 0.4, 0.001);
  EXPECT_NEAR(modifier.tiltPos(), -0.4, 0.001);
}

TEST_F(PTZSourceModifierTest, ResetReturnsToTheWholePicture) {
  next();
  modifier.stopAndMoveTo(0.2, 0.2, 3.0, 1.0);
  // The move is over after about 1.7 of these 3.3 seconds, so the current speeds are 0 by the time
  // of the reset and the next step moves nothing.
  run(100);
  modifier.reset();
  auto out = next();
  EXPECT_EQ(out->frame().cols, 1920);
  EXPECT_FALSE(modifier.isMovingToPreset());
}

}  // namespace
}  // namespace tavo::input
