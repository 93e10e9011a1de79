/*
 * Runs the default panic behaviours on simulated time and checks the commands they give a
 * recording controller. Each test reports a lost target through start, then moves the clock and
 * the behaviour on together through run, which makes the delays exact. Behaviours started in one
 * test share the clock, camera and controller, so their records add up.
 */
#include "director/panic_behavior.h"

#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::director {
namespace {

using geometry::PanicBehaviorType;
using geometry::PTZPosition;
using ptz::PTZMovement;

class PanicBehaviorTest : public ::testing::Test {
 protected:
  PanicBehaviorTest() { camera->setPosition(PTZPosition(0.0, 0.0, 1.0)); }

  std::unique_ptr<PanicBehavior> start(PanicBehaviorType type, const PTZMovement& last = {0.2, -0.1, 0.0}) {
    // The loss is reported at the clock's present time, and the delays a test checks count from
    // here.
    auto behavior = defaultPanicBehaviorFactory()(type, clock, limiter);
    behavior->onLostTarget(last);
    return behavior;
  }
  // Updates every 100 ms for `millis` ms.
  void run(PanicBehavior& behavior, int millis, bool zoomBlocked = false) {
    // The clock moves before each update, so for a multiple of 100 the last update sees exactly
    // `millis`: 1000 gives ten updates, at 100 to 1000 ms.
    for (int t = 0; t < millis; t += 100) {
      clock.sleep(std::chrono::milliseconds(100));
      behavior.update(nullptr, controller, zoomBlocked);
    }
  }

  // Declaration order matters: the camera is built from the scheduler, the controller from the
  // camera, and the limiter from `live` and `clock`.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  ptz::testing::RecordingPTZController controller{camera};
  live::testing::RecordingStateStreamingService live;
  core::SimulatedStopwatch clock;
  AreaLimiter limiter{live, clock, 3};
};

TEST_F(PanicBehaviorTest, DoNothingStopsOnceAfterASecond) {
  auto behavior = start(PanicBehaviorType::DO_NOTHING);
  run(*behavior, 1000);
  EXPECT_TRUE(controller.movements().empty());
  // The update at exactly 1000 ms sent nothing; thirty more may add only one stop.
  run(*behavior, 3000);
  EXPECT_EQ(controller.movements(), std::vector<PTZMovement>{PTZMovement(0, 0, 0)});
}

TEST_F(PanicBehaviorTest, SlowlyStopKeepsTheSpeedForAGraceSecondThenDecays) {
  auto behavior = start(PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT);
  run(*behavior, 500);
  EXPECT_DOUBLE_EQ(controller.movements().back().panSpeed(), 1.1 * 0.2);
  EXPECT_DOUBLE_EQ(controller.movements().back().tiltSpeed(), 1.1 * -0.1);
  // The single-precision 0.3 widened to double, which the exact comparison needs digit for digit.
  EXPECT_EQ(controller.movements().back().zoomSpeed(), -0.30000001192092896);
  run(*behavior, 1500);  // 2 s after the loss: one second of decay
  // The factors are 1 - 0.7 and 1 - 0.92 in doubles: pan is down to about 0.066 and tilt to about
  // -0.0088.
  EXPECT_DOUBLE_EQ(controller.movements().back().panSpeed(), 0.30000000000000004 * 1.1 * 0.2);
  EXPECT_DOUBLE_EQ(controller.movements().back().tiltSpeed(), 0.07999999999999996 * 1.1 * -0.1);

  auto blocked = start(PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT);
  run(*blocked, 100, true);
  EXPECT_EQ(controller.movements().back().zoomSpeed(), 0.0);
}

TEST_F(PanicBehaviorTest, ReturnToHomeOnlyAwayFromHomeAndLooksAgainAfterAReturn) {
  auto behavior = start(PanicBehaviorType::RETURN_TO_HOME);
  run(*behavior, 5000);
  EXPECT_EQ(controller.returnsToDefault(), 0);  // already at pan and tilt 0

  camera->setPosition(PTZPosition(0.5, 0.0, 1.0));
  auto away = start(PanicBehaviorType::RETURN_TO_HOME);
  run(*away, 1500);
  EXPECT_EQ(controller.returnsToDefault(), 0);  // exactly 1.5 s
  run(*away, 100);
  EXPECT_EQ(controller.returnsToDefault(), 1);
  run(*away, 2000);
  EXPECT_EQ(controller.returnsToDefault(), 1);  // still on its way
  controller.completeMove();
  // The first of these updates notices the completion. The two after this run come 3.0 and 3.1 s
  // later than that and bring the second return.
  run(*away, 3000);
  EXPECT_EQ(controller.returnsToDefault(), 1);  // 2.9 s after the completion was noticed: not yet
  run(*away, 200);
  EXPECT_EQ(controller.returnsToDefault(), 2);  // the camera did not arrive: home again
}

}  // namespace
}  // namespace tavo::director
