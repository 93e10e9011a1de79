/*
 * Exercises the camera state, its waits and the controller's default-position logic without real
 * delays: a virtual scheduler supplies both clock and timer, and time moves only through
 * advanceBy. Most wait tests aim at (1, 0, 1) from (0, 0, 1), so the squared distance is simply (1
 * - pan) squared. They publish positions or advance time, then check whether the future is done.
 * The pending count of the scheduler shows whether a wait left timers behind.
 */
#include "ptz/ptz_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz {
namespace {

using namespace std::chrono_literals;
using geometry::PTZPosition;
using testing::SettablePTZState;

class PTZStateTest : public ::testing::Test {
 protected:
  void SetUp() override { state->setPosition(PTZPosition(0.0, 0.0, 1.0)); }

  // Subscribes now to a wait for (1, 0, 1), which starts 1 rad away (distance 1.0).
  runtime::Future<void> waitForTarget(double tolerance, std::optional<std::chrono::nanoseconds> settle) {
    return toFuture(state->untilNoLongerApproximating(PTZState::ptzDistance(1.0, 0.0, 1.0), tolerance, settle, 5s));
  }

  // Declared before the state, which refers to its clock and timer: members are built in this
  // order and destroyed in reverse.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<SettablePTZState> state = std::make_shared<SettablePTZState>(scheduler.clock(), scheduler);
};

TEST_F(PTZStateTest, WithinToleranceTheWaitEndsAtOnceWithOneInfoLine) {
  devices::testing::LogCapture log;
  // 0.01 squared is 1.0E-4, already below the tolerance of 0.001, so the 600 ms settle time is
  // skipped as well.
  auto done = toFuture(state->untilNoLongerApproximating(PTZState::ptzDistance(0.01, 0.0, 1.0), 0.001, 600ms, 5s));

  EXPECT_TRUE(done.isDone());
  EXPECT_FALSE(done.hasError());
  EXPECT_EQ(log.matching("Current distance: ").size(), 1u);
  EXPECT_TRUE(log.contains("Current distance: 1.0E-4, tolerance: 0.001 pan: 0.0 tilt: 0.0"));
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // no settle timer, no time limit: nothing was subscribed
}

TEST_F(PTZStateTest, ToleranceZeroEndsOnTheFirstStateThatDidNotGetCloser) {
  auto done = waitForTarget(0.0, std::nullopt);
  // Distances run 1.0, 0.25, 0.01: each is smaller than the one before, so with tolerance 0
  // neither state ends the wait.
  state->publish(PTZPosition(0.5, 0.0, 1.0));
  state->publish(PTZPosition(0.9, 0.0, 1.0));
  EXPECT_FALSE(done.isDone());
  state->publish(PTZPosition(0.9, 0.0, 1.0));  // the same distance again: no longer approaching
  EXPECT_TRUE(done.isDone());
}

TEST_F(PTZStateTest, ArrivalWithinTheToleranceEndsTheWait) {
  auto done = waitForTarget(0.001, std::nullopt);
  state->publish(PTZPosition(0.5, 0.0, 1.0));
  EXPECT_FALSE(done.isDone());
  // The distance drops from 0.25 to 0.0001, far more than the tolerance, so only the check against
  // the tolerance itself can end the wait.
  state->publish(PTZPosition(0.99, 0.0, 1.0));  // still shrinking, but within the tolerance
  EXPECT_TRUE(done.isDone());
}

TEST_F(PTZStateTest, ASilentCameraEndsTheWaitOneTimeLimitAfterTheSettleDuration) {
  auto done = waitForTarget(0.001, 600ms);
  // 600 ms of settling plus the 5 s limit make 5600 ms; this stops one millisecond short.
  scheduler.advanceBy(5599ms);
  EXPECT_FALSE(done.isDone());
  scheduler.advanceBy(1ms);
  EXPECT_TRUE(done.isDone());
  EXPECT_FALSE(done.hasError());
}

TEST_F(PTZStateTest, AClosedStateEndsTheWaitRightAfterTheSettleDuration) {
  auto done = waitForTarget(0.001, 600ms);
  // Closed while the settle timer still runs and nothing is subscribed yet. The timer is not cut
  // short; the late subscription then finds a completed stream and ends.
  state->close();
  scheduler.advanceBy(599ms);
  EXPECT_FALSE(done.isDone());
  scheduler.advanceBy(1ms);
  EXPECT_TRUE(done.isDone());
}

TEST_F(PTZStateTest, StatesInsideTheSettleDurationAreNotSeen) {
  auto done = waitForTarget(0.001, 600ms);
  scheduler.advanceBy(100ms);
  state->publish(PTZPosition(0.5, 0.0, 1.0));
  state->publish(PTZPosition(0.5, 0.0, 1.0));  // would end the wait, were it seen
  // Brings the total to exactly 600 ms, the moment the wait subscribes to the updates.
  scheduler.advanceBy(500ms);
  EXPECT_FALSE(done.isDone());
  // Compared with the distance at the call (1.0), not with the unseen 0.25: still approaching.
  state->publish(PTZPosition(0.4, 0.0, 1.0));
  // The distance is now 0.36. Against 1.0 that is progress; against 0.25 it would have ended the
  // wait here.
  EXPECT_FALSE(done.isDone());
  state->publish(PTZPosition(0.4, 0.0, 1.0));
  EXPECT_TRUE(done.isDone());
}

TEST_F(PTZStateTest, CancellingTheWaitLetsGoOfTheUpdates) {
  auto done = waitForTarget(0.0, std::nullopt);
  // Cancelled before any state arrives, so the 5 s limit is still scheduled at this point and has
  // to be removed by the cancellation.
  done.cancel();
  state->publish(PTZPosition(0.5, 0.0, 1.0));
  // A repeated distance would complete a wait that was still subscribed.
  state->publish(PTZPosition(0.5, 0.0, 1.0));
  EXPECT_TRUE(done.isCancelled());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// A focus record of the tests: equal by position.
class TestFocus : public ManualFocus {
 public:
  explicit TestFocus(int position) : position_(position) {}
  bool equals(const Focus& other) const override {
    // A focus of another type gives null here and so compares as unequal.
    auto* same = dynamic_cast<const TestFocus*>(&other);
    return same && same->position_ == position_;
  }
  // Using the position itself lets the tests work out the expected FocusUpdate hashes by hand.
  std::int32_t hashCode() const override { return position_; }
  std::string toString() const override { return "TestFocus[" + std::to_string(position_) + "]"; }

 private:
  int position_;
};

TEST_F(PTZStateTest, FocusUpdatesPublishOnlyChangesAndAlwaysRefreshTheTime) {
  int published = 0;
  auto subscription = state->getUpdateStream().subscribe([&](const std::shared_ptr<PTZState>&) { ++published; });
  EXPECT_EQ(state->getFocusUpdateAgeNanos(), 0);

  scheduler.advanceBy(1s);
  state->updateFocus(std::make_shared<TestFocus>(10));
  EXPECT_EQ(published, 1);
  scheduler.advanceBy(250ms);
  EXPECT_EQ(state->getFocusUpdateAgeNanos(), 250'000'000);

  state->updateFocus(std::make_shared<TestFocus>(10));  // equal: only the time moves
  EXPECT_EQ(published, 1);
  EXPECT_EQ(state->getFocusUpdateAgeNanos(), 0);
  // The virtual clock starts at 0, so 1 s plus 250 ms reads 1,250,000,000 ns.
  EXPECT_EQ(state->getLatestFocusUpdate()->updatedAt(), 1'250'000'000);

  state->updateFocus(std::make_shared<TestFocus>(11));
  // Losing the focus value is a change too: 10, 11 and null make three publications, the repeated
  // 10 none.
  state->updateFocus(nullptr);
  EXPECT_EQ(published, 3);
}

TEST(FocusUpdateTest, ComparesTimeAndFocusValue) {
  auto a = std::make_shared<TestFocus>(1);
  // Two separate objects with the same position, so this fails if pointers are compared.
  EXPECT_EQ(FocusUpdate(a, 5), FocusUpdate(std::make_shared<TestFocus>(1), 5));
  EXPECT_FALSE(FocusUpdate(a, 5) == FocusUpdate(a, 6));
  EXPECT_FALSE(FocusUpdate(a, 5) == FocusUpdate(nullptr, 5));
  EXPECT_EQ(FocusUpdate(nullptr, 5), FocusUpdate(nullptr, 5));
  // A null focus adds 0 to the hash, which leaves just the time.
  EXPECT_EQ(FocusUpdate(nullptr, 5).hashCode(), 5);
  EXPECT_EQ(FocusUpdate(a, 5).hashCode(), 31 * 1 + 5);
  EXPECT_EQ(FocusUpdate(a, 7).toString(), "FocusUpdate[focus=TestFocus[1], updatedAt=7]");
}

TEST_F(PTZStateTest, VerticalFieldOfViewFollowsTheAspectRatio) {
  state->setPosition(PTZPosition(0, 0, 60.0 * std::numbers::pi / 180.0));
  EXPECT_NEAR(state->getVerticalFOV() * 180.0 / std::numbers::pi, 35.98, 0.005);
  state->setFrameAspectRatio(1.0);
  // With a ratio of 1 the tangent and arctangent cancel out; the tolerance absorbs their rounding.
  EXPECT_NEAR(state->getVerticalFOV(), state->getHorizontalFOV(), 1e-12);
}

TEST_F(PTZStateTest, PanTiltAndFovReadTogetherAreWhatTheirGettersGive) {
  // The empty position covers a camera that has not reported yet: whatever the single getters fall
  // back to, the combined read must match.
  for (auto position : {std::optional(PTZPosition(0.3, -0.1, 0.9)), std::optional<PTZPosition>()}) {
    state->setPosition(position);
    EXPECT_EQ(state->getPanTiltFov(),
              PTZPosition(state->getPanAngle(), state->getTiltAngle(), state->getHorizontalFOV()))
        << position.has_value();
  }
}

TEST_F(PTZStateTest, ClosingCompletesTheUpdateStreamAndStopsPublishing) {
  int published = 0;
  bool completed = false;
  // The callbacks are next, error and completion, in that order; no error handler is given.
  auto subscription = state->getUpdateStream().subscribe(
      {[&](const std::shared_ptr<PTZState>&) { ++published; }, nullptr, [&] { completed = true; }});
  state->onUpdateState();
  state->close();
  // Dropped because the state is closed, so the count stays at the one update from before.
  state->onUpdateState();
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(completed);
  EXPECT_TRUE(state->isClosed());
}

class DefaultPositionTest : public PTZStateTest {
 protected:
  // The base fixture is constructed first, so the state already exists when it is handed over
  // here.
  testing::RecordingPTZController controller{state};
};

TEST_F(DefaultPositionTest, ComparesWithHomeOnEveryAxisOrWithTheCentreWithoutHome) {
  constexpr double halfDegree = StatefulPTZController::kDefaultPositionTolerance;
  struct Case {
    std::optional<PTZPosition> home;
    PTZPosition position;
    bool atDefault;
  };
  // With a home position, pan, tilt and field of view all have to be within the tolerance; the
  // last two rows have none and are measured from pan 0, tilt 0.
  const Case cases[] = {
      {PTZPosition(0.2, 0.1, 1.0), PTZPosition(0.2, 0.1, 1.0), true},
      {PTZPosition(0.2, 0.1, 1.0), PTZPosition(0.2 + halfDegree, 0.1, 1.0), false},  // strict
      {PTZPosition(0.2, 0.1, 1.0), PTZPosition(0.2, 0.1, 1.0 + halfDegree / 2), true},
      {PTZPosition(0.2, 0.1, 1.0), PTZPosition(0.2, 0.1, 1.1), false},
      {std::nullopt, PTZPosition(halfDegree / 2, -halfDegree / 2, 3.0), true},  // fov not compared
      {std::nullopt, PTZPosition(0.0, -halfDegree, 1.0), false},
  };
  for (const auto& c : cases) {
    controller.setHomePosition(c.home);
    state->setPosition(c.position);
    EXPECT_EQ(controller.isAtDefaultPosition(), c.atDefault) << c.position;
  }
  // An unknown position is never the default one, and neither is a missing state below.
  state->setPosition(std::nullopt);
  EXPECT_FALSE(controller.isAtDefaultPosition());
  controller.setState(nullptr);
  EXPECT_FALSE(controller.isAtDefaultPosition());
}

TEST_F(DefaultPositionTest, DefaultFreshReadYieldsTheStateAtSubscriptionAndFailsThereWithoutOne) {
  // The qualified name bypasses virtual dispatch, so the base class's own version runs even where
  // the recording controller overrides it.
  auto read = controller.StatefulPTZController::awaitFreshSuccessfulPtzRead();
  EXPECT_EQ(read.first().get(), std::optional<std::shared_ptr<PTZState>>(state));

  controller.setState(nullptr);
  auto withoutState = controller.StatefulPTZController::awaitFreshSuccessfulPtzRead();  // no failure yet
  try {
    // The missing state is reported only here, once the stream is subscribed and its result
    // fetched.
    withoutState.first().get();
    FAIL() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "PTZ controller has no state");
  }
}

}  // namespace
}  // namespace tavo::ptz
