#include "tracking/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::tracking {
namespace {

using detection::BoundingBox;
using detection::KeyPoint;
using geometry::BorderLimits;
using geometry::PTZPosition;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kTurn = 2 * std::numbers::pi;

// A detection that is only its trackable point.
struct PointDetection : detection::Trackable {
  PointDetection(float x, float y) : point(x, y, 1.0f) {}
  std::optional<KeyPoint> getTrackablePoint() const override { return point; }
  std::optional<BoundingBox> trackableBox() const override { return std::nullopt; }
  KeyPoint point;
};

class TestTracker : public Tracker {
 public:
  void setTargetById(std::int32_t) override {}
  void draw(cv::Mat&) const override {}
};

class TrackerTest : public ::testing::Test {
 protected:
  std::vector<float> keptXs(const ptz::PTZState* cameraState) const {
    std::vector<float> xs;
    for (const PointDetection& kept : tracker.filterDetectionLimits(cameraState, detections))
      xs.push_back(kept.point.x());
    return xs;
  }

  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  TestTracker tracker;
  // The frame centre lies at pan 0; x 0.4 left of it, x 0.6 right of it.
  const std::vector<PointDetection> detections = {{0.5f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {kNan, 0.5f}};
};

TEST_F(TrackerTest, LimitsKeepDetectionsSeenInsideThemBoundsIncluded) {
  state->setPosition(PTZPosition(0.0, 0.0, 1.0));
  tracker.setDetectionLimits(BorderLimits(0.3, 0.0, 0.2, -0.2));
  EXPECT_EQ(keptXs(state.get()), (std::vector<float>{0.5f, 0.6f}));  // pan 0 equals the left border

  tracker.setDetectionLimits(BorderLimits(0.3, 0.0, -0.1, -0.2));  // the centre's tilt 0 is above the top
  EXPECT_EQ(keptXs(state.get()), std::vector<float>{});
}

TEST_F(TrackerTest, WithoutLimitsStateOrPositionEveryDetectionStays) {
  const std::vector<float> all = {0.5f, 0.4f, 0.6f, kNan};
  auto same = [&](const std::vector<float>& xs) {
    return xs.size() == all.size() && xs[0] == all[0] && xs[2] == all[2] && std::isnan(xs[3]);
  };
  state->setPosition(PTZPosition(0.0, 0.0, 1.0));
  EXPECT_TRUE(same(keptXs(state.get())));

  tracker.setDetectionLimits(BorderLimits(kTurn, -kTurn, kTurn, -kTurn));
  EXPECT_FALSE(tracker.getDetectionLimits());
  EXPECT_TRUE(same(keptXs(state.get())));

  tracker.setDetectionLimits(BorderLimits(0.3, 0.0, 0.2, -0.2));
  EXPECT_EQ(tracker.getDetectionLimits(), BorderLimits(0.3, 0.0, 0.2, -0.2));
  EXPECT_TRUE(same(keptXs(nullptr)));
  state->setPosition(std::nullopt);
  EXPECT_TRUE(same(keptXs(state.get())));

  tracker.setDetectionLimits(std::nullopt);
  EXPECT_FALSE(tracker.getDetectionLimits());
}

TEST_F(TrackerTest, ModeAndDeselectionStartAsAllAndFalse) {
  EXPECT_EQ(tracker.getTrackingMode(), records::TrackingMode::ALL);
  EXPECT_FALSE(tracker.wasManuallyDeselected());
  tracker.setTrackingMode(records::TrackingMode::SINGLE);
  tracker.setWasManuallyDeselected(true);
  EXPECT_EQ(tracker.getTrackingMode(), records::TrackingMode::SINGLE);
  EXPECT_TRUE(tracker.wasManuallyDeselected());
}

}  // namespace
}  // namespace tavo::tracking
