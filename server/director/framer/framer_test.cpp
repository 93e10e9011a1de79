#include "director/framer/framer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/testing/log_capture.h"
#include "director/framer/vmix_framer.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/eventually.h"
#include "testing/fake_vmix_switcher.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director::framer {
namespace {

using geometry::Point;

constexpr std::int64_t kTick = 16'666'666;
constexpr double kTickSeconds = kTick / 1e9;

// A framer ticked at 60 Hz on a clock of its own.
class FramerTest : public ::testing::Test {
 protected:
  void tick(std::optional<Point> target) {
    now_ += kTick;
    framer_.update(target, now_);
  }
  void ticks(int count, std::optional<Point> target) {
    for (int i = 0; i < count; ++i) tick(target);
  }

  devices::testing::LogCapture log_;
  std::int64_t now_ = 1'000'000'000;
  Framer framer_{0.3, 0.5};
};

TEST(FramerStepTest, TheWantedStepGrowsFromTheZoneBoundaryToTheEdgeAndBeyond) {
  struct Case {
    double goal;
    double area;
    double expectedTimesSpeedDt;
  };
  // A crop from 0.2 to 0.6.
  const Case cases[] = {
      {0.4, 0.3, 0.0},   // middle
      {0.33, 0.3, 0.0},  // just inside the calm middle
      {0.32, 0.3, 1.0},  // zone boundary
      {0.26, 0.3, 4.0},  // half way through the zone
      {0.2, 0.3, 7.0},   // left edge
      {0.6, 0.3, 7.0},   // right edge
      {0.8, 0.3, 17.0},  // half a crop past the right edge
      // Without a zone only a goal on or past the edge is followed, at the edge's speed; never NaN.
      {0.2, 0.0, 7.0},
      {0.9, 0.0, 7.0},
      {0.4, 0.0, 0.0},
      {0.4, -0.1, 0.0},
  };
  for (const auto& [goal, area, expected] : cases) {
    EXPECT_NEAR(Framer::wantedStep(goal, 0.2, 0.4, area, 0.07, 0.5), expected * 0.07 * 0.5, 1e-9)
        << "goal " << goal << " area " << area;
  }
  // A crop without width counts its goal as on the edge.
  EXPECT_NEAR(Framer::wantedStep(0.4, 0.2, 0.0, 0.3, 0.07, 1.0), 7.0 * 0.07, 1e-12);
  EXPECT_TRUE(std::isfinite(Framer::wantedStep(0.2, 0.2, 0.0, 0.3, 0.07, 1.0)));
}

TEST_F(FramerTest, TheCropEdgesStayInsideThePicture) {
  struct Case {
    double width;
    double value;
    double expected;
  };
  const Case cases[] = {{0.3, -0.1, 0.0}, {0.3, 0.5, 0.5}, {0.3, 0.9, 0.7}, {1.0, 0.5, 0.0}, {1.0, -2.0, 0.0}};
  for (const auto& [width, value, expected] : cases) {
    Framer framer(width, width);
    framer.setX1(value);
    framer.setY1(value);
    EXPECT_NEAR(framer.x1(), expected, 1e-12) << width << " " << value;
    EXPECT_NEAR(framer.y1(), expected, 1e-12) << width << " " << value;
  }
}

TEST_F(FramerTest, TheFirstStepRestsThenAnEdgeTargetSpeedsTheCropUpSmoothly) {
  const Point atTheRight(0.9, 0.1665);
  tick(atTheRight);
  EXPECT_EQ(framer_.x1(), 0.0);
  EXPECT_EQ(framer_.speedX().value(), 0.0);

  tick(atTheRight);
  // The smoothed step closes 1.5 x dt of the gap to the wanted one.
  const double wanted = Framer::wantedStep(0.9, 0.0, 0.3, 0.3, 0.07, kTickSeconds);
  EXPECT_NEAR(framer_.speedX().value(), 1.5 * kTickSeconds * wanted, 1e-12);
  EXPECT_NEAR(framer_.x1(), framer_.speedX().value(), 1e-12);
  // The goal sits at a third of the crop height already: no vertical move.
  EXPECT_EQ(framer_.y1(), 0.0);

  ticks(600, atTheRight);
  EXPECT_NEAR(framer_.x1(), 0.7, 1e-9);  // as far right as the picture allows
}

TEST_F(FramerTest, ACalmTargetHoldsTheCropWhileItsStepDecays) {
  framer_.setX1(0.3);
  ticks(30, Point(0.3, 0.1665));
  const double moving = framer_.speedX().value();
  ASSERT_GT(moving, 0.0);

  const double x1 = framer_.x1();
  const Point middle(x1 + 0.15, 0.1665);
  tick(middle);
  const double first = framer_.speedX().value();
  EXPECT_NEAR(first, moving * (1.0 - 3.0 * kTickSeconds), 1e-12);
  EXPECT_NEAR(framer_.x1(), x1, 1e-12);  // the goal is already framed
  tick(middle);
  EXPECT_NEAR(framer_.speedX().value(), first * (1.0 - 3.0 * kTickSeconds), 1e-12);
}

TEST_F(FramerTest, WithoutSmoothingTheCropJumpsToTheClampedGoal) {
  framer_.setSmooth(false);
  struct Case {
    Point target;
    double x1;
    double y1;
  };
  const Case cases[] = {
      {Point(0.5, 0.5), 0.35, 0.5 - 0.333 * 0.5},
      {Point(0.9, 0.95), 0.7, 0.5},
      {Point(0.05, 0.1), 0.0, 0.0},
  };
  for (const auto& [target, x1, y1] : cases) {
    tick(target);
    EXPECT_NEAR(framer_.x1(), x1, 1e-12) << target.getX();
    EXPECT_NEAR(framer_.y1(), y1, 1e-12) << target.getY();
    EXPECT_EQ(framer_.speedX().value(), 0.0);
  }
}

TEST_F(FramerTest, ALostTargetHoldsTheCropUnlessItReturnsToTheCentre) {
  framer_.setX1(0.7);
  ticks(120, std::nullopt);
  EXPECT_EQ(framer_.x1(), 0.7);

  framer_.setReturnToCenterWhenLost(true);
  ticks(600, std::nullopt);
  // On its way to putting (0.5, 0.333) at its middle, the crop stops once that point is in its calm middle.
  const double place = (0.5 - framer_.x1()) / 0.3;
  EXPECT_LT(framer_.x1(), 0.7);
  EXPECT_GE(place, 0.3);
  EXPECT_LE(place, 0.7);

  framer_.setSmooth(false);
  tick(std::nullopt);
  EXPECT_NEAR(framer_.x1(), 0.35, 1e-12);
  EXPECT_NEAR(framer_.y1(), 0.333 - 0.333 * 0.5, 1e-12);
}

TEST_F(FramerTest, NotFollowingHoldsTheCropButAnAdjustmentMovesItOnce) {
  framer_.setSmooth(false);
  framer_.setFollow(false);
  tick(Point(0.9, 0.5));
  EXPECT_EQ(framer_.x1(), 0.0);

  framer_.requestAdjust();
  tick(Point(0.9, 0.5));
  EXPECT_NEAR(framer_.x1(), 0.7, 1e-12);
  EXPECT_TRUE(framer_.isManualMoveActive());
  tick(Point(0.1, 0.5));  // the crop has stopped: the adjustment ends and the crop stays
  EXPECT_FALSE(framer_.isManualMoveActive());
  EXPECT_TRUE(log_.contains("Manual move to 0.900000, 0.500000 finished"));
  tick(Point(0.1, 0.5));
  EXPECT_NEAR(framer_.x1(), 0.7, 1e-12);

  // Without a target the request is used up and nothing moves.
  framer_.requestAdjust();
  tick(std::nullopt);
  tick(Point(0.1, 0.5));
  EXPECT_FALSE(framer_.isManualMoveActive());
  EXPECT_NEAR(framer_.x1(), 0.7, 1e-12);
}

TEST_F(FramerTest, AManualMoveRunsUntilTheCropStops) {
  tick(std::nullopt);
  // To the point the crop already frames: it ends in the same step.
  framer_.setX1(0.35);
  framer_.startManualMove(0.5, 0.333 * 0.5);
  tick(std::nullopt);
  EXPECT_FALSE(framer_.isManualMoveActive());
  EXPECT_EQ(log_.matching("Manual move to 0.500000, 0.166500 finished").size(), 1u);

  // Far right, with a target elsewhere and following off: the move wins, ends at the picture's border.
  framer_.setFollow(false);
  framer_.startManualMove(0.95, 0.1665);
  int steps = 0;
  while (framer_.isManualMoveActive() && steps < 1000) {
    tick(Point(0.1, 0.1665));
    ++steps;
  }
  EXPECT_FALSE(framer_.isManualMoveActive());
  EXPECT_GT(steps, 1);
  EXPECT_NEAR(framer_.x1(), 0.7, 1e-9);
  EXPECT_TRUE(log_.contains("Manual move to 0.950000, 0.166500 finished"));
}

TEST(FramerTrackerTest, TheCropFollowsTheTrackersTargetPerson) {
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tracking::PersonTracker tracker{faces, realPersonCheck, reIds};
  Framer framer(0.3, 1.0);
  framer.setSmooth(false);

  framer.update(nullptr, 1);
  framer.update(&tracker, 2);
  EXPECT_EQ(framer.x1(), 0.0);

  std::int64_t now = 0;
  for (int i = 0; i < 20 && tracker.getTargetPerson() == nullptr; ++i) {
    now += 100'000'000;
    tracker.update(tracking::testing::syntheticResult({{.x = 0.8f}}), tracking::testing::syntheticFrame(now), nullptr);
  }
  ASSERT_NE(tracker.getTargetPerson(), nullptr);
  framer.update(&tracker, now);
  EXPECT_NEAR(framer.x1(), tracker.getTargetPerson()->getTrackingPoint().getX() - 0.15, 1e-9);
  const auto crop = cropFrameFromFramer(7, framer);
  EXPECT_EQ(crop, live::CropFrameDto::fromCrop(7, framer.x1(), 0.0, 0.3, 1.0));
}

// The functions one applyFrame sends, as "name value" texts.
class VMixFramerTest : public ::testing::Test {
 protected:
  std::vector<std::string> apply(std::int32_t layer) {
    std::vector<std::string> sent;
    framer_.applyFrame(
        [&](const switcher::vmix::VMixFunction& function) {
          sent.push_back(function.functionName + " " + function.parameters.at("Value"));
        },
        "2", layer);
    return sent;
  }
  using Sent = std::vector<std::string>;

  VMixFramer framer_{0.3, 1.0};
};

TEST_F(VMixFramerTest, AFullSizeAxisIsSentOnlyAfterASizeChange) {
  framer_.setX1(0.2);
  EXPECT_EQ(apply(0), (Sent{"SetPanX -0.40000", "SetPanY 0.00000"}));
  EXPECT_EQ(apply(0), (Sent{"SetPanX -0.40000"}));

  framer_.setFrameSize(1.0, 0.5);
  framer_.setY1(0.25);
  EXPECT_EQ(apply(0), (Sent{"SetPanX -0.40000", "SetPanY 0.50000"}));
  EXPECT_EQ(apply(0), (Sent{"SetPanY 0.50000"}));
  framer_.setFrameSize(1.0, 0.5);  // unchanged
  EXPECT_EQ(apply(0), (Sent{"SetPanY 0.50000"}));

  // A frame whose send failed is sent again in full.
  framer_.setFrameSize(1.0, 1.0);
  EXPECT_THROW(framer_.applyFrame([](const auto&) { throw std::runtime_error("not connected"); }, "2", 0),
               std::runtime_error);
  EXPECT_EQ(apply(0).size(), 2u);
  EXPECT_TRUE(apply(0).empty());
}

// The crop starts at the left edge, where the mirrored pan is -0.0 and goes out as "-0.00000".
TEST_F(VMixFramerTest, LayerSwapPansTwoLayersInTurnAndSwapsThemEveryFrame) {
  struct Case {
    std::int32_t layer;
    bool swap;
    std::vector<Sent> frames;
  };
  const Case cases[] = {
      {3,
       true,
       {{"SetLayer3PanX -0.00000", "SetLayer3PanY 0.00000", "SwapLayerAnimated 3,4,50"},
        {"SetLayer4PanX -0.00000", "SwapLayerAnimated 3,4,50"},
        {"SetLayer3PanX -0.00000", "SwapLayerAnimated 3,4,50"}}},
      // The last layer pairs with the first, in the pans and in the swap alike.
      {10,
       true,
       {{"SetLayer10PanX -0.00000", "SetLayer10PanY 0.00000", "SwapLayerAnimated 10,1,50"},
        {"SetLayer1PanX -0.00000", "SwapLayerAnimated 10,1,50"}}},
      {3, false, {{"SetLayer3PanX -0.00000", "SetLayer3PanY 0.00000"}, {"SetLayer3PanX -0.00000"}}},
      {0, true, {{"SetPanX -0.00000", "SetPanY 0.00000"}, {"SetPanX -0.00000"}}},
      {11, true, {{"SetPanX -0.00000", "SetPanY 0.00000"}, {"SetPanX -0.00000"}}},
  };
  for (const auto& [layer, swap, frames] : cases) {
    VMixFramer framer(0.3, 1.0);
    framer.setUseLayerSwap(swap);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Sent sent;
      framer.applyFrame(
          [&](const switcher::vmix::VMixFunction& function) {
            sent.push_back(function.functionName + " " + function.parameters.at("Value"));
          },
          "2", layer);
      EXPECT_EQ(sent, frames[i]) << "layer " << layer << " frame " << i;
    }
  }
}

TEST(VMixFramerSwitcherTest, TheCropReachesVMixAsPanFunctions) {
  devices::testing::LogCapture log;
  runtime::VirtualTimeScheduler scheduler;
  switcher::SwitcherIo io;
  testing::FakeVMixSwitcher fake;
  switcher::vmix::VMixSwitcher vmix{scheduler, false, io};
  auto props = std::make_shared<switcher::VMixProperties>();
  props->ip = "127.0.0.1";
  props->port = fake.port();
  vmix.setProperties(props);
  vmix.connect();
  ASSERT_TRUE(testing::eventually([&] { return !vmix.getAvailableOverlays().empty(); }));

  VMixFramer framer(0.5, 0.5);
  framer.setX1(0.25);
  framer.setY1(0.125);
  framer.applyFrame(vmix, "Camera 2", 2);
  EXPECT_TRUE(fake.awaitLine("FUNCTION SetLayer2PanX Input=Camera+2&Value=-0.50000"));
  EXPECT_TRUE(fake.awaitLine("FUNCTION SetLayer2PanY Input=Camera+2&Value=0.25000"));
}

}  // namespace
}  // namespace tavo::director::framer
