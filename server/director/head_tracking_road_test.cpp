// The road of a frame through the director: poses of a person right of the target go through a real person
// tracker to a point head-tracking director, which steers the crop camera over the same 30 fps input.

#include <gtest/gtest.h>

#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "director/head_tracking_director.h"
#include "input/ptz_source_modifier.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director {
namespace {

using namespace std::chrono_literals;

// One second over 30, cut to whole nanoseconds, so the 45 tracked frames below span about 1.5 s of
// virtual time.
constexpr auto kFrameInterval = 33'333'333ns;

TEST(HeadTrackingRoadTest, AHeadRightOfTheTargetPansTheCropWindowRight) {
  runtime::VirtualTimeScheduler scheduler;
  input::PTZSourceModifier modifier;
  const cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  // Stamps a frame with the current virtual time, passes it through the modifier, then moves the
  // clock on by one interval. Time passes only through this call, so each frame is stamped exactly
  // one interval after the one before it.
  const auto frame = [&] {
    const input::VideoFramePtr video = input::makeVideoFrame(picture, scheduler.nanoTime());
    modifier.modify(video);
    scheduler.advanceBy(kFrameInterval);
    return video;
  };
  ptz::simulated::SimulatedCropPTZController camera(modifier, std::nullopt, scheduler, scheduler.clock());
  // Zoomed in first, so that the window has room to pan.
  modifier.stopAndMoveTo(0, 0, 2.0, 1.0);
  // The preset move advances with frames, so the test has to keep supplying them. The bound of 300
  // frames, about 10 s of virtual time, makes a move that never ends fail the assertion below
  // instead of looping forever.
  for (int i = 0; i < 300 && modifier.isMovingToPreset(); ++i) frame();
  ASSERT_FALSE(modifier.isMovingToPreset());
  // Read only once the preset move has ended, so that a later difference comes from the director's
  // steering.
  const double startPan = modifier.panPos();

  core::MemoryPreferenceStore store;
  core::DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences(store, analytics);
  live::testing::RecordingStateStreamingService live;
  const auto settings = std::make_shared<const director::HeadTrackingDirectorComponentSettings>(
      false, 0.5f, geometry::Point(0.5, 0.3), std::nullopt, geometry::ShotSize::WIDE,
      geometry::PanicBehaviorType::DO_NOTHING, false, 0.12, 0.5, geometry::BlockedAxes(false, false, true), false);
  const std::unique_ptr<HeadTrackingDirector> director =
      HeadTrackingDirector::create(preferences, scheduler.clock(), settings, 3, live);

  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tracking::PersonTracker tracker(faces, realPersonCheck, reIds);
  const auto poses = tracking::testing::syntheticResult({{.x = 0.75f, .top = 0.15f}});
  // The order matters within each pass: the tracker takes the modified frame together with the
  // camera state, and the director then reads the target the tracker has just updated.
  for (int i = 0; i < 45; ++i) {
    const input::VideoFramePtr video = frame();
    tracker.update(poses, video, camera.getState().get());
    director->update(&tracker, &camera);
  }
  // Fatal on purpose: with no target there is nothing to steer towards, and the pan checks below
  // would fail for a misleading reason.
  ASSERT_NE(tracker.getTargetPerson(), nullptr);
  // The margin of 0.05 demands a real pan rather than a rounding difference.
  EXPECT_GT(modifier.panPos(), startPan + 0.05);
  EXPECT_GT(camera.getState()->getPanAngle(), 0);
  camera.close(true);
}

}  // namespace
}  // namespace tavo::director
