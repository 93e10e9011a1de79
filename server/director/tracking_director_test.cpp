/*
 * Runs a scripted TrackingDirector on simulated time and checks which movements reach a recording
 * controller. Each step advances the stopwatch and then calls update once, so a test controls both
 * the elapsed time and the number of updates. The script's flags decide whether tracking, the
 * fallback or a manual deselection applies to that update. The checks then read the recorded
 * movements, the pause count and the panic state, most often to show that a stop is sent once and
 * not repeated.
 */
#include "director/tracking_director.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/simulated_stopwatch.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::director {
namespace {

using geometry::PanicBehaviorType;
using geometry::PTZPosition;
using ptz::PTZMovement;

// Hands out references to its own public fields, so a test can change a setting in place and the
// director sees it through the shared pointer it was given.
struct TestConfiguration final : director::TrackingDirectorConfiguration {
  const geometry::BlockedAxes& blockedAxes() const override { return axes; }
  const geometry::BorderLimits& borderLimits() const override { return limits; }
  bool focusAssistEnabled() const override { return false; }
  geometry::PanicBehaviorType panicBehavior() const override { return panic; }
  float sensitivity() const override { return 1.0f; }
  const geometry::Point& target() const override { return point; }

  geometry::BlockedAxes axes;
  geometry::BorderLimits limits{10, -10, 10, -10};
  geometry::PanicBehaviorType panic = PanicBehaviorType::DO_NOTHING;
  geometry::Point point{0.5, 0.4};
};

// Tracking and fallback succeed as the test says; tracking sends its movement through the panic cap.
class ScriptedDirector final : public TrackingDirector {
 public:
  using TrackingDirector::TrackingDirector;

  // With all three flags false an update finds neither a subject nor a fallback, which is how the
  // tests bring on a panic.
  bool tracks = false;
  bool fallsBack = false;
  bool deselected = false;
  PTZMovement movement{0.1, 0, 0};
  int pauses = 0;

 protected:
  bool tryTracking(const tracking::Tracker*, ptz::StatefulPTZController& controller, std::int64_t now) override {
    if (!tracks) return false;
    // The scripted movement passes through the base class's limit first, so the recorded speeds
    // show whether a cap was in force at that update.
    const PTZMovement limited = limitMovementAfterPanic(movement, now);
    controller.setMovement(limited.panSpeed(), limited.tiltSpeed(), limited.zoomSpeed());
    return true;
  }
  bool tryFallback(const tracking::Tracker*, ptz::StatefulPTZController&, std::int64_t) override { return fallsBack; }
  PTZMovement getLastMovement() const override { return movement; }
  bool isManuallyDeselected(const tracking::Tracker*) const override { return deselected; }
  void onPaused() override { ++pauses; }
};

class TrackingDirectorTest : public ::testing::Test {
 protected:
  TrackingDirectorTest() { camera->setPosition(PTZPosition(0.0, 0.0, 1.0)); }

  void step(int millis = 100) {
    clock.sleep(std::chrono::milliseconds(millis));
    director.update(nullptr, &controller);
  }

  // Members are built in this order and destroyed in reverse: the camera needs the scheduler, the
  // controller needs the camera, and the director comes last because it is constructed from the
  // clock, the settings and the streaming service.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  ptz::testing::RecordingPTZController controller{camera};
  live::testing::RecordingStateStreamingService live;
  core::SimulatedStopwatch clock;
  std::shared_ptr<TestConfiguration> config = std::make_shared<TestConfiguration>();
  ScriptedDirector director{clock, config, 5, live};
};

TEST_F(TrackingDirectorTest, APausedDirectorOwesOneStopThatWaitsForTheCamerasAction) {
  EXPECT_EQ(live.states().size(), 1u);  // the borders hidden at construction
  director.setPaused(true, true);
  EXPECT_EQ(director.pauses, 1);
  // The move is left unfinished, so the stop that the pause owes has to wait: the step below
  // records nothing. Two steps after completeMove then record one stop, not two.
  static_cast<void>(controller.moveToPosition(0.1, 0.1, 1.0, 1.0));  // busy
  step();
  EXPECT_TRUE(controller.movements().empty());
  controller.completeMove();
  step();
  step();
  EXPECT_EQ(controller.movements(), std::vector<PTZMovement>{PTZMovement(0, 0, 0)});

  // Pausing again with the second argument false owes no stop, so the count stays at 1 until
  // tracking resumes and adds its own movement.
  director.setPaused(true, false);
  step();
  EXPECT_EQ(controller.movements().size(), 1u);
  director.setPaused(false, false);
  director.tracks = true;
  step();
  EXPECT_EQ(controller.movements().size(), 2u);
}

TEST_F(TrackingDirectorTest, APanicCapsTheFirstMovementsAfterIt) {
  director.movement = PTZMovement(0.1, 0, 0);
  step();  // tracking and fallback fail: DO_NOTHING begins
  EXPECT_TRUE(director.isPanicking());
  EXPECT_DOUBLE_EQ(director.panicSpeedLimit(), 0.3);  // not 0.08
  // A second failing update 1.1 s later adds nothing to the stop already sent.
  step(1100);
  EXPECT_EQ(controller.movements(), std::vector<PTZMovement>{PTZMovement(0, 0, 0)});  // the one stop

  // Found again long after: the first movement is still capped, then the cap is gone.
  director.tracks = true;
  // Pan 0.6 and tilt 0.8 make a vector of length 1, which the 0.3 limit turns into 0.18 and 0.24.
  // Zoom keeps its 0.2, as the limit covers pan and tilt alone.
  director.movement = PTZMovement(0.6, 0.8, 0.2);
  step(5000);
  EXPECT_FALSE(director.isPanicking());
  EXPECT_DOUBLE_EQ(controller.movements().back().panSpeed(), 0.6 * 0.3);
  EXPECT_DOUBLE_EQ(controller.movements().back().tiltSpeed(), 0.8 * 0.3);
  EXPECT_DOUBLE_EQ(controller.movements().back().zoomSpeed(), 0.2);
  step();
  EXPECT_EQ(controller.movements().back(), PTZMovement(0.6, 0.8, 0.2));

  // A direct call, even with time 0, returns the movement unchanged: once dropped, the cap does
  // not come back.
  EXPECT_EQ(director.limitMovementAfterPanic(PTZMovement(0.6, 0.8, 0.2), 0), PTZMovement(0.6, 0.8, 0.2));
}

// Deselected by hand while the camera pans: one stop, and nothing after it however long the deselection lasts; no
// panic begins. A subject followed again and deselected once more gets a stop of its own.
TEST_F(TrackingDirectorTest, ADeselectionStopsTheCameraOnceAndStartsNoPanic) {
  director.tracks = true;
  step();
  director.tracks = false;
  director.deselected = true;
  // Twenty updates cover 4 s of deselection, yet the record holds just the pan and one stop.
  for (int i = 0; i < 20; ++i) step(200);
  EXPECT_FALSE(director.isPanicking());
  EXPECT_EQ(controller.movements(), (std::vector<PTZMovement>{PTZMovement(0.1, 0, 0), PTZMovement(0, 0, 0)}));

  director.deselected = false;
  director.tracks = true;
  step();
  director.tracks = false;
  director.deselected = true;
  for (int i = 0; i < 5; ++i) step(200);
  // Two movements from the first round, then the renewed pan and its own stop, make 4.
  EXPECT_EQ(controller.movements().size(), 4u);
  EXPECT_EQ(controller.movements().back(), PTZMovement(0, 0, 0));
  EXPECT_FALSE(director.isPanicking());
}

TEST_F(TrackingDirectorTest, TheSettingsOfAPanicAreFixedWhenItBegins) {
  config->panic = PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT;
  config->axes = geometry::BlockedAxes(false, false, true);
  step();
  ASSERT_EQ(controller.movements().size(), 1u);
  EXPECT_EQ(controller.movements().back().zoomSpeed(), 0.0);  // the zoom axis is blocked
  // These settings ask for DO_NOTHING and leave the zoom axis free. The next update still carries
  // out the slow stop, so the kind of panic was kept from its start, while the blocked axes come
  // from the new settings.
  auto other = std::make_shared<TestConfiguration>();
  director.setConfig(other);
  step();
  EXPECT_EQ(controller.movements().size(), 2u);  // still the slow stop, now with zoom
  // This is the float 0.3 widened to double and negated; the comparison is exact, so a plain -0.3
  // would not match.
  EXPECT_EQ(controller.movements().back().zoomSpeed(), -0.30000001192092896);
}

TEST_F(TrackingDirectorTest, PausingAndNewSettingsFromAnotherThreadRaceWithNothing) {
  director.tracks = true;
  std::thread operatorThread([&] {
    for (int i = 0; i < 200; ++i) {
      // The four-step pattern mixes pauses with and without the second flag: i = 0 passes true and
      // true, i = 2 true and false, odd values false and false.
      director.setPaused(i % 2 == 0, i % 4 == 0);
      director.setConfig(std::make_shared<TestConfiguration>());
    }
  });
  for (int i = 0; i < 200; ++i) step(10);
  operatorThread.join();
  // How the two threads interleave is left open, so one last unpaused update guarantees a movement
  // for the check.
  director.setPaused(false, false);
  step();
  EXPECT_FALSE(controller.movements().empty());
}

}  // namespace
}  // namespace tavo::director
