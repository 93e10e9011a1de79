/*
 * Drives CamSyncDirector on virtual time and judges it by the commands that reach a recording
 * follower camera. The scheduler's clock triggers the 30 Hz and focus tasks, whose applies land in
 * a hand-run worker queue, so a test decides when an apply runs and can place a disable, a pause
 * or a late camera answer before it. The base fixture covers movement, stopping, pausing and
 * failed starts; the derived one swaps in cameras with a focus and checks what is copied to the
 * follower. A test builds the director first, then enables it, then lets time pass in small steps.
 */
#include "director/camsync/cam_sync_director.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "ptz/visca/obsbot/obsbot_values.h"
#include "runtime/errors.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director::camsync {
namespace {

using geometry::PTZPosition;
using ptz::PTZMovement;
using namespace std::chrono_literals;

// Holds the tasks it is given until the test runs them.
class ManualExecutor final : public runtime::Executor {
 public:
  // Nothing runs here, so a request of the loop stays pending until runAll, and a test can act in
  // between.
  void execute(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Runs tasks until the queue is empty, including those queued by a running task, and returns how
  // many ran. Each task is taken off the queue before it runs, so it may queue others safely.
  std::size_t runAll() {
    std::size_t runs = 0;
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
      ++runs;
    }
    return runs;
  }
  std::deque<std::function<void()>> tasks;
};

// A follower that can run something inside its first command, as a slow camera lets time pass.
class HookedPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // The command is recorded before the hook runs. The hook is taken out first, so it fires once
  // and a command sent from within it does not call it again.
  void setMovement(double pan, double tilt, double zoom) override {
    RecordingPTZController::setMovement(pan, tilt, zoom);
    if (auto hook = std::exchange(onMove, nullptr)) hook();
  }
  std::function<void()> onMove;
};

// A leader and a follower camera on virtual time, a leader tracker without persons.
class CamSyncDirectorTest : public ::testing::Test {
 protected:
  // With these positions the follower has 0.2 to go in pan and 0.1 in tilt. Sending speeds does
  // not move the fake follower, so the expected speeds stay the same however long the loop runs.
  CamSyncDirectorTest() {
    leaderState->setPosition(PTZPosition(0.2, 0.1, 1.0));
    followerState->setPosition(PTZPosition(0, 0, 1.0));
  }
  // Without an argument the fixture's own leader is used; a test passes another one to try a
  // leader that has no state.
  void build(std::shared_ptr<ptz::StatefulPTZController> leaderCamera = nullptr) {
    director =
        CamSyncDirector::create(tracker, leaderCamera ? leaderCamera : leader, follower,
                                director::CamSyncDirectorComponentSettings(), scheduler.clock(), scheduler, worker);
  }
  // Time passes by `duration`, each request of the loop being applied at once.
  void run(std::chrono::nanoseconds duration) {
    // A step of 10 ms is shorter than the loop's period of about 33.3 ms, so at most one tick
    // falls between two runs of the worker and requests do not fold. A duration that is no
    // multiple of 10 ms is rounded up.
    for (auto t = 0ns; t < duration; t += 10ms) {
      scheduler.advanceBy(10ms);
      worker.runAll();
    }
  }
  // Counts stops as well as steps, as both are recorded movements.
  std::size_t moves() const { return follower->movements().size(); }

  // Members are destroyed in reverse order: the director, declared last, lets go before the
  // scheduler and the worker, which it holds by reference.
  devices::testing::LogCapture log;
  runtime::VirtualTimeScheduler scheduler;
  ManualExecutor worker;
  std::shared_ptr<ptz::testing::SettablePTZState> leaderState =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::SettablePTZState> followerState =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::RecordingPTZController> leader =
      std::make_shared<ptz::testing::RecordingPTZController>(leaderState);
  std::shared_ptr<HookedPTZController> follower = std::make_shared<HookedPTZController>(followerState);
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> tracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  std::shared_ptr<CamSyncDirector> director;
};

TEST_F(CamSyncDirectorTest, TheLoopSendsThirtyStepsASecondUntilDisabledWhichStopsTheFollowerOnce) {
  build();
  director->setEnabled(true);
  // Enabling again must not start a second loop, which would double the count of steps below.
  director->setEnabled(true);
  EXPECT_TRUE(director->isSyncing());
  run(1s);
  // One second holds 30 periods of 33.3 ms; the range leaves room for the tick at the start and
  // for the one at the end.
  EXPECT_GE(moves(), 29u);
  EXPECT_LE(moves(), 32u);
  // Towards the leader's pan and tilt.
  EXPECT_NEAR(follower->movements().back().panSpeed(), 0.5 * 0.2, 1e-9);
  EXPECT_NEAR(follower->movements().back().tiltSpeed(), 0.5 * 0.1, 1e-9);

  director->setEnabled(false);
  // Taken after disabling, so the stop itself is included and any later command would show.
  const auto stopped = moves();
  EXPECT_EQ(follower->movements().back(), PTZMovement(0, 0, 0));
  EXPECT_FALSE(director->isSyncing());
  run(500ms);
  director->setEnabled(false);
  EXPECT_EQ(moves(), stopped);
  // The periodic tasks are cancelled too, not merely ignored when they fire.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(CamSyncDirectorTest, TheLeadersUpdatesAreFollowedAndAnUnusableStateSendsNothing) {
  build();
  director->setEnabled(true);
  run(100ms);
  leaderState->setPosition(PTZPosition(-0.4, 0, 1.0));
  // Tells the leader's subscribers about the new position, from which the director takes its
  // snapshot. The expected speed is then 0.5 * -0.4 = -0.2.
  leaderState->onUpdateState();
  run(100ms);
  EXPECT_NEAR(follower->movements().back().panSpeed(), -0.2, 1e-9);

  const auto before = moves();
  // A NaN pan leaves no usable follower state, and the step is skipped without sending even a
  // stop.
  followerState->setPosition(PTZPosition(std::nan(""), 0, 1.0));
  run(200ms);
  EXPECT_EQ(moves(), before);
  // The follower is made usable again, so that the leader's infinite speed is the one reason left
  // for sending nothing.
  followerState->setPosition(PTZPosition(0, 0, 1.0));
  leaderState->setSpeeds(std::numeric_limits<double>::infinity(), 0, 0);
  leaderState->onUpdateState();
  run(200ms);
  // The leader's stored snapshot is gone; the fresh one is unusable too.
  EXPECT_EQ(moves(), before);
}

TEST_F(CamSyncDirectorTest, ALeaderWithoutStateCannotStartAndTheFollowerIsStopped) {
  // A controller built without a state gives the director nothing to follow, so enabling fails: an
  // error is logged, the follower gets one stop and no loop is left running.
  build(std::make_shared<ptz::testing::RecordingPTZController>());
  director->setEnabled(true);
  EXPECT_FALSE(director->isSyncing());
  EXPECT_TRUE(log.contains("Failed to start CamSync smoothing loop"));
  EXPECT_EQ(follower->movements(), (std::vector<PTZMovement>{PTZMovement(0, 0, 0)}));
  run(200ms);
  EXPECT_EQ(moves(), 1u);
}

TEST_F(CamSyncDirectorTest, RequestsDuringALongApplyFoldIntoOneMore) {
  build();
  director->setEnabled(true);
  // Runs what is due without moving the clock: the loop asks for its first apply at once, not
  // after a period.
  scheduler.runDue();  // the first request
  ASSERT_EQ(worker.tasks.size(), 1u);
  // Three ticks pass while the first step is being sent.
  follower->onMove = [this] { scheduler.advanceBy(100ms); };
  // Three periods are 99,999,999 ns and so fit in the 100 ms that pass inside the first command.
  // Their requests fold into one apply, which the same runAll also runs: two movements, not four.
  worker.runAll();
  EXPECT_EQ(moves(), 2u);
  EXPECT_TRUE(worker.tasks.empty());
}

TEST_F(CamSyncDirectorTest, OverlappingActionsPauseUntilBothHaveEnded) {
  build();
  director->setEnabled(true);
  run(100ms);
  runtime::Promise<std::monostate> first;
  runtime::Promise<std::monostate> second;
  // Turns a promise the test holds into an action that ends when the promise is settled; the value
  // is dropped.
  auto pending = [](runtime::Promise<std::monostate>& promise) {
    return ptz::fromFuture(promise.future().then([](const std::monostate&) {}));
  };
  director->pauseForAction(pending(first));
  EXPECT_EQ(follower->movements().back(), PTZMovement(0, 0, 0));
  director->pauseForAction(pending(second));
  // Counted after the second pause began, so whatever that pause sends is not taken for a step of
  // the loop.
  const auto paused = moves();
  run(300ms);
  EXPECT_EQ(moves(), paused);

  // One action is still running, so the end of the first must not resume the loop.
  first.setValue({});
  run(300ms);
  EXPECT_EQ(moves(), paused);
  // A failure ends a pause just as a completion does; otherwise a cancelled preset move would
  // leave the follower paused for good.
  second.setError(std::make_exception_ptr(runtime::CancelledError("cancelled")));
  EXPECT_TRUE(log.contains("CamSync blocking action was cancelled"));
  EXPECT_EQ(log.matching("CamSync blocking action stopped").size(), 2u);
  run(300ms);
  // 300 ms hold about nine steps; more than five are asked for, so the exact tick times don't
  // matter.
  EXPECT_GT(moves(), paused + 5);
  EXPECT_TRUE(director->isSyncing());

  // This action has failed before it is subscribed to, so the pause begins and ends within the
  // call. The loop must stay on.
  director->pauseForAction(ptz::Completion::failed(std::make_exception_ptr(std::runtime_error("camera gone"))));
  EXPECT_TRUE(log.contains("Exception during CamSync block action"));
  EXPECT_TRUE(director->isSyncing());
}

TEST_F(CamSyncDirectorTest, AStopIsTheLastCommandEvenWhenAnApplyIsUnderWay) {
  build();
  director->setEnabled(true);
  // Queues an apply that has not run yet when the director is disabled below.
  scheduler.runDue();
  // The director is disabled while its step computes; the step must not reach the follower after the stop.
  follower->onMove = nullptr;
  director->setEnabled(false);
  // The apply runs after the stop has been sent, finds the director disabled and must send
  // nothing, which leaves the stop as the single command.
  worker.runAll();
  EXPECT_EQ(follower->movements(), (std::vector<PTZMovement>{PTZMovement(0, 0, 0)}));
}

// A camera with a focus: reads answer `focus` (or wait on `pendingRead` while it is set), writes are kept.
class FocusPTZController final : public ptz::testing::RecordingPTZController, public ptz::SupportsFocus {
 public:
  using RecordingPTZController::RecordingPTZController;
  // A read is counted when it is asked for, not when it ends. A waiting read answers with the
  // `focus` held at the time the promise is settled; otherwise the answer arrives during the
  // subscription, so a whole focus step finishes without time passing.
  runtime::Stream<std::shared_ptr<const ptz::Focus>> getFocus() override {
    ++reads;
    if (pendingRead) return ptz::fromFuture(pendingRead->future()).map([this](const std::monostate&) { return focus; });
    return runtime::Stream<std::shared_ptr<const ptz::Focus>>([this](const auto& sink) {
      sink->next(focus);
      sink->complete();
    });
  }
  runtime::Stream<std::monostate> setFocus(std::shared_ptr<const ptz::Focus> written) override {
    // Kept as soon as setFocus is called, whether or not anyone subscribes to the result.
    writes.push_back(std::move(written));
    return ptz::Completion::empty();
  }
  std::shared_ptr<const ptz::Focus> focus;
  std::optional<runtime::Promise<void>> pendingRead;
  int reads = 0;
  std::vector<std::shared_ptr<const ptz::Focus>> writes;
};

class CamSyncFocusTest : public CamSyncDirectorTest {
 protected:
  // The pan and tilt offsets are zero, so with equal camera positions a focus point maps onto
  // itself. The last setting switches focus synchronisation.
  void buildWithFocus(bool syncFocus = true) {
    director = CamSyncDirector::create(
        tracker, focusLeader, focusFollower,
        director::CamSyncDirectorComponentSettings(1, 0.0, 0.0, 0.0, 0.5, true, true, 0.2,
                                                   director::CamSyncBoundingBoxVariant::TORSO, 0.13, 0.3, syncFocus),
        scheduler.clock(), scheduler, worker);
  }
  // A missing write or another kind of focus throws here and fails the test, rather than reading a
  // wrong object.
  const ptz::visca::obsbot::ObsbotPositionalFocus& written(std::size_t i) const {
    return dynamic_cast<const ptz::visca::obsbot::ObsbotPositionalFocus&>(*focusFollower->writes.at(i));
  }

  std::shared_ptr<FocusPTZController> focusLeader = std::make_shared<FocusPTZController>(leaderState);
  std::shared_ptr<FocusPTZController> focusFollower = std::make_shared<FocusPTZController>(followerState);
};

TEST_F(CamSyncFocusTest, TheLeadersFocusPointIsWrittenAsTheFollowerSeesItAndNotRepeatedWhenClose) {
  // Both cameras look the same way: the point stays where it is.
  leaderState->setPosition(PTZPosition(0, 0, 1.0));
  focusLeader->focus = std::make_shared<ptz::visca::obsbot::ContinuousObsbotAutoFocus>(
      0.4, 0.6, ptz::visca::obsbot::ObsbotAutoFocusTrackMode::FACE);
  buildWithFocus();
  director->setEnabled(true);  // a first focus step at once
  ASSERT_EQ(focusFollower->writes.size(), 1u);
  EXPECT_NE(dynamic_cast<const ptz::visca::obsbot::ContinuousObsbotAutoFocus*>(focusFollower->writes[0].get()),
            nullptr);
  EXPECT_NEAR(written(0).x(), 0.4, 1e-9);
  EXPECT_NEAR(written(0).y(), 0.6, 1e-9);
  EXPECT_EQ(written(0).trackMode(), ptz::visca::obsbot::ObsbotAutoFocusTrackMode::FACE);

  // Both coordinates change by 0.05, less than kFocusTolerance, and the kind and track mode stay
  // the same, so nothing is written.
  focusLeader->focus = std::make_shared<ptz::visca::obsbot::ContinuousObsbotAutoFocus>(
      0.45, 0.55, ptz::visca::obsbot::ObsbotAutoFocusTrackMode::FACE);
  // One focus period, so one more focus step falls due.
  run(500ms);
  EXPECT_EQ(focusFollower->writes.size(), 1u);  // within 0.1

  // A point at the leader's edge that the follower, turned away, cannot see: its nearest edge.
  followerState->setPosition(PTZPosition(-0.6, 0, 1.0));
  // The leader's right edge lies at pan 0.5, while the follower at -0.6 sees from -1.1 to -0.1.
  // The point is beyond its right edge and is held at 0.99. The kind of focus changes too and must
  // be kept.
  focusLeader->focus = std::make_shared<ptz::visca::obsbot::StaticObsbotAutoFocus>(1.0, 0.5);
  run(500ms);
  ASSERT_EQ(focusFollower->writes.size(), 2u);
  EXPECT_EQ(written(1).x(), 0.99);
  EXPECT_NE(dynamic_cast<const ptz::visca::obsbot::StaticObsbotAutoFocus*>(focusFollower->writes[1].get()), nullptr);
}

TEST_F(CamSyncFocusTest, NoFocusStepRunsWithoutTheSettingOrAFocusCamera) {
  focusLeader->focus = std::make_shared<ptz::visca::obsbot::StaticObsbotAutoFocus>(0.5, 0.5);
  buildWithFocus(false);
  director->setEnabled(true);
  run(1s);
  // With the setting off, the leader's focus is not even read.
  EXPECT_EQ(focusLeader->reads, 0);

  director->setEnabled(false);
  // Now the setting is on, but this leader has no focus support, so there is nothing to copy.
  director = CamSyncDirector::create(
      tracker, leader, focusFollower,
      director::CamSyncDirectorComponentSettings(1, 0.0, 0.0, 0.0, 0.5, true, true, 0.2,
                                                 director::CamSyncBoundingBoxVariant::TORSO, 0.13, 0.3, true),
      scheduler.clock(), scheduler, worker);
  director->setEnabled(true);
  run(1s);
  EXPECT_TRUE(focusFollower->writes.empty());
}

TEST_F(CamSyncFocusTest, AReadThatEndsAfterAPauseBeganIsDropped) {
  focusLeader->focus = std::make_shared<ptz::visca::obsbot::StaticObsbotAutoFocus>(0.5, 0.5);
  // Keeps the first read open, so that the pause can begin while it is under way.
  focusLeader->pendingRead.emplace();
  buildWithFocus();
  director->setEnabled(true);
  ASSERT_EQ(focusLeader->reads, 1);
  runtime::Promise<void> action;
  director->pauseForAction(ptz::fromFuture(action.future()));
  // The read ends inside the pause and belongs to a step that the pause has cancelled. Its focus
  // must not reach the follower, as that could disturb the running action, and the drop is no
  // error to log.
  focusLeader->pendingRead->setValue();
  EXPECT_TRUE(focusFollower->writes.empty());
  EXPECT_FALSE(log.contains("Cam Sync"));
}

}  // namespace
}  // namespace tavo::director::camsync
