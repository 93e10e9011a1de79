// The horse road in virtual time: a figure moving left and right across a 640 x 360 picture is found as a horse
// wherever it shows in the crop window, a real horse tracker follows it, and the horse-tracking director pans the
// crop camera at zoom 2 after it, as the server's road does with the scene model over ffmpeg's figure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "director/horse/horse_tracking_director.h"
#include "director/horse_tracking_director_component_settings.h"
#include "input/ptz_source_modifier.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/correlation.h"

namespace tavo::director {
namespace {

using namespace std::chrono_literals;

constexpr auto kFrameInterval = 100ms;  // the figure is served at 10 frames a second
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kZoom2Fov = 0.9272952180016122;
// At zoom 2 the window's centre can move a quarter of the frame, pi/16 rad, either way.
constexpr double kPanLimit = std::numbers::pi / 16;

// The white figure, 24 x 60 pixels at y 150, its left edge at 300 + swing * sin(t) pixels.
struct Figure {
  double swing;
  double left(double seconds) const { return 300.0 + swing * std::sin(seconds); }
};

// What a user sees of the road over a window of frames, one sample a frame.
struct Course {
  int samples = 0;
  int withTarget = 0;
  std::set<std::int32_t> targetIds;
  std::vector<double> cameraPans;
  std::vector<double> horsePans;
  double lowestPan = 0;
  double highestPan = 0;
  // Samples with the window held against its pan limit since the one before, and those of them whose state says
  // the camera pans.
  int atLimit = 0;
  int movingAtLimit = 0;
  int panning = 0;  // samples whose state says the camera pans
};

// The crop camera as the director drives it, keeping every continuous move it is sent.
class RecordingCamera final : public ptz::StatefulPTZController {
 public:
  using ptz::PTZController::setMovement;

  explicit RecordingCamera(ptz::StatefulPTZController& camera) : camera_(camera) {}
  std::optional<geometry::PTZPosition> getHomePosition() const override { return camera_.getHomePosition(); }
  double getMinZoomSpeed() const override { return camera_.getMinZoomSpeed(); }
  bool isBusyWithAction() override { return camera_.isBusyWithAction(); }
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override {
    return camera_.moveToPosition(pan, tilt, fov, speed);
  }
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return camera_.reachablePosition(pan, tilt, fov);
  }
  runtime::Future<void> returnToDefaultPosition() override { return camera_.returnToDefaultPosition(); }
  ptz::Completion setAutoFocus(bool enabled) override { return camera_.setAutoFocus(enabled); }
  void setAutoFocusCoordinates(double x, double y) override { camera_.setAutoFocusCoordinates(x, y); }
  ptz::Completion setGain(std::optional<double> gain) override { return camera_.setGain(gain); }
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override {
    movements.emplace_back(panSpeed, tiltSpeed, zoomSpeed);
    camera_.setMovement(panSpeed, tiltSpeed, zoomSpeed);
  }
  void close() override { camera_.close(); }
  runtime::Stream<double> getGain() override { return camera_.getGain(); }
  std::shared_ptr<ptz::PTZState> getState() const override { return camera_.getState(); }
  runtime::Stream<std::shared_ptr<ptz::PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override {
    return camera_.refreshPtzState(timeout);
  }

  std::vector<ptz::PTZMovement> movements;

 private:
  ptz::StatefulPTZController& camera_;
};

class HorseRoad {
 public:
  explicit HorseRoad(Figure figure) : figure_(figure) {
    modifier_.modify(input::makeVideoFrame(picture_, scheduler_.nanoTime()));
    camera_.moveToPosition(0, 0, kZoom2Fov, 1.0);
    for (int i = 0; i < 50 && modifier_.isMovingToPreset(); ++i) frame();
    records::HorseTrackingDirectorComponentSettingsPatch patch;
    patch.sensitivity = 0.4f;
    patch.panicBehavior = geometry::PanicBehaviorType::DO_NOTHING;
    patch.blockedAxes = geometry::BlockedAxes(false, true, true);
    patch.useHorseDirectionForRuleOfThirds = true;
    patch.useAdaptiveSensitivity = true;
    patch.adaptivityStrength = 0.0f;
    patch.targetShotSize = 0.15f;
    director_ = std::make_unique<HorseTrackingDirector>(scheduler_.clock(),
                                                        std::make_shared<const HorseTrackingDirectorComponentSettings>(
                                                            HorseTrackingDirectorComponentSettings().patched(patch)),
                                                        1, live_);
  }
  ~HorseRoad() { camera_.close(true); }

  bool zoomedIn() const { return !modifier_.isMovingToPreset() && std::abs(modifier_.zoomPos() - 2.0) < 0.01; }

  // Runs `frames` frames of the road and samples each.
  Course run(int frames) {
    Course course;
    bool wasAtLimit = false;
    for (int i = 0; i < frames; ++i) {
      step();
      ++course.samples;
      const double pan = camera_.getState()->getPanAngle();
      course.lowestPan = course.samples == 1 ? pan : std::min(course.lowestPan, pan);
      course.highestPan = course.samples == 1 ? pan : std::max(course.highestPan, pan);
      if (camera_.getState()->getPanSpeed() != 0.0) ++course.panning;
      // The sample that arrives there reports the part of the step the window still moved.
      const bool atLimit = std::abs(pan) > kPanLimit - 1e-4;
      if (atLimit && wasAtLimit) {
        ++course.atLimit;
        if (camera_.getState()->getPanSpeed() != 0.0) ++course.movingAtLimit;
      }
      wasAtLimit = atLimit;
      const auto target = tracker_.getTargetHorse();
      if (!target) continue;
      course.targetIds.insert(target->getId());
      const auto& bearing = target->slidingPtzPosition().getCurrentPosition();
      if (!bearing) continue;
      ++course.withTarget;
      course.cameraPans.push_back(pan);
      course.horsePans.push_back(bearing->pan());
    }
    return course;
  }

  // Frames until the director has sent a pan of at least `speed` either way, at most `frames`; answers whether it
  // has.
  bool runUntilPanning(double speed, int frames) {
    auto panning = [&] { return !driven_.movements.empty() && std::abs(driven_.movements.back().panSpeed()) >= speed; };
    for (int i = 0; i < frames && !panning(); ++i) step();
    return panning();
  }
  const std::vector<ptz::PTZMovement>& movements() const { return driven_.movements; }
  // What the operator does through the tracker's target endpoint.
  void selectTarget(std::int32_t id) { tracker_.setTargetById(id); }
  // The id of a horse the tracker has now, as its newest state message shows it.
  std::optional<std::int32_t> someHorse() const {
    const auto horses = tracker_.horses();
    if (horses.empty()) return std::nullopt;
    return horses.front()->getId();
  }

 private:
  input::VideoFramePtr frame() {
    const input::VideoFramePtr window = modifier_.modify(input::makeVideoFrame(picture_, scheduler_.nanoTime()));
    scheduler_.advanceBy(kFrameInterval);
    return window;
  }

  // The figure as the scene model finds it: a horse and rider about a tenth of the window wide, hung from the top
  // left of the figure's part in the window, facing right.
  std::vector<detection::horse::HorseAndRiderPose> posesIn(double seconds) const {
    const double zoom = modifier_.zoomPos();
    const double windowWidth = kWidth / zoom;
    const double windowHeight = kHeight / zoom;
    const double windowLeft = (0.5 + modifier_.panPos()) * kWidth - windowWidth / 2;
    const double windowTop = (0.5 - modifier_.tiltPos()) * kHeight - windowHeight / 2;
    const double left = (figure_.left(seconds) - windowLeft) / windowWidth;
    const double right = (figure_.left(seconds) + 24 - windowLeft) / windowWidth;
    std::vector<detection::horse::HorseAndRiderPose> poses;
    if (right <= 0 || left >= 1) return poses;
    const auto x = static_cast<float>(std::max(left, 0.0));
    const auto y = static_cast<float>(std::max((150 - windowTop) / windowHeight, 0.0));
    std::vector<detection::KeyPoint> points;
    for (const auto& [dx, dy] :
         {std::pair{0.09f, 0.1f}, {0.09f, 0.14f}, {0.05f, 0.15f}, {0.01f, 0.15f}, {0.08f, 0.24f}, {0.02f, 0.24f}}) {
      points.emplace_back(x + dx, y + dy, 0.9f);
    }
    poses.emplace_back(std::move(points), detection::BoundingBox(x, x + 0.1f, y + 0.1f, y + 0.25f, 0.95f),
                       detection::BoundingBox(x, x + 0.1f, y, y + 0.2f, 0.95f));
    return poses;
  }

  void step() {
    const double seconds = static_cast<double>(scheduler_.nanoTime()) / 1e9;
    const input::VideoFramePtr window = frame();
    tracker_.update(detection::horse::HorseEstimatorResult({}, posesIn(seconds)), *window, camera_.getState().get());
    director_->update(&tracker_, &driven_);
  }

  const Figure figure_;
  const cv::Mat picture_{kHeight, kWidth, CV_8UC3, cv::Scalar(0, 0, 0)};
  runtime::VirtualTimeScheduler scheduler_;
  input::PTZSourceModifier modifier_;
  ptz::simulated::SimulatedCropPTZController camera_{modifier_, std::nullopt, scheduler_, scheduler_.clock()};
  RecordingCamera driven_{camera_};
  live::testing::RecordingStateStreamingService live_;
  tracking::HorseTracker tracker_;
  std::unique_ptr<HorseTrackingDirector> director_;
};

// Within reach (90 pixels either way, about +-0.16 rad) the camera follows one horse without meeting its limit;
// beyond it (200 pixels) it pans into its limit at the ends and stands there, and says so, while the figure
// stays in its window.
TEST(HorseTrackingRoadTest, TheCropCameraFollowsTheFigureAndStandsAtItsLimit) {
  struct Case {
    double swing;
    bool reachesLimit;
  };
  for (const Case c : {Case{90, false}, Case{200, true}}) {
    HorseRoad road(Figure{.swing = c.swing});
    ASSERT_TRUE(road.zoomedIn());
    // The horse becomes the target once its score has risen; the first, large error of the rule of thirds can
    // carry the camera past it once before it settles.
    road.run(100);
    const Course course = road.run(300);
    const double share = static_cast<double>(course.withTarget) / course.samples;
    const double following = tavo::testing::correlation(course.cameraPans, course.horsePans);
    std::printf(
        "swing %.0f: target in %.0f %% of %d samples, %zu target ids, pan/bearing correlation %.3f, pan "
        "%.3f..%.3f, %d samples at the limit, %d of them moving\n",
        c.swing, share * 100, course.samples, course.targetIds.size(), following, course.lowestPan, course.highestPan,
        course.atLimit, course.movingAtLimit);
    EXPECT_GT(share, 0.9) << c.swing;
    EXPECT_EQ(course.targetIds.size(), 1u) << c.swing;
    EXPECT_GT(following, 0.8) << c.swing;
    EXPECT_GT(course.highestPan - course.lowestPan, 0.15) << c.swing;
    EXPECT_EQ(course.atLimit > 0, c.reachesLimit) << c.swing;
    EXPECT_EQ(course.movingAtLimit, 0) << c.swing;
  }
}

// Deselected while it pans, the camera stops where it is and stands, and no horse becomes the target by itself; the
// id of a horse the tracker has takes it back, and the camera follows again.
TEST(HorseTrackingRoadTest, ADeselectedHorseLeavesTheCameraStandingUntilAHorseIsChosen) {
  HorseRoad road(Figure{.swing = 90});
  ASSERT_TRUE(road.zoomedIn());
  road.run(100);
  ASSERT_TRUE(road.runUntilPanning(0.03, 100));
  road.selectTarget(-1);
  const std::size_t sent = road.movements().size();
  road.run(2);  // the window's speed ramps down within a frame; the state is copied every 100 ms
  const Course standing = road.run(50);
  EXPECT_EQ(road.movements().size(), sent + 1);
  EXPECT_EQ(road.movements().back(), ptz::PTZMovement(0, 0, 0));
  EXPECT_EQ(standing.panning, 0);
  EXPECT_LT(standing.highestPan - standing.lowestPan, 1e-9);
  EXPECT_TRUE(standing.targetIds.empty());

  const auto horse = road.someHorse();
  ASSERT_TRUE(horse);
  road.selectTarget(*horse);
  const Course following = road.run(150);
  EXPECT_GT(static_cast<double>(following.withTarget) / following.samples, 0.9);
  EXPECT_GT(following.highestPan - following.lowestPan, 0.1);
}

}  // namespace
}  // namespace tavo::director
