#include "director/camsync/cam_sync_director.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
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
  void execute(std::function<void()> task) override { tasks.push_back(std::move(task)); }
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
  void setMovement(double pan, double tilt, double zoom) override {
    RecordingPTZController::setMovement(pan, tilt, zoom);
    if (auto hook = std::exchange(onMove, nullptr)) hook();
  }
  std::function<void()> onMove;
};

// A leader and a follower camera on virtual time, a leader tracker without persons.
class CamSyncDirectorTest : public ::testing::Test {
 protected:
  CamSyncDirectorTest() {
    leaderState->setPosition(PTZPosition(0.2, 0.1, 1.0));
    followerState->setPosition(PTZPosition(0, 0, 1.0));
  }
  void build(std::shared_ptr<ptz::StatefulPTZController> leaderCamera = nullptr) {
    director =
        CamSyncDirector::create(tracker, leaderCamera ? leaderCamera : leader, follower,
                                devices::CamSyncDirectorComponentSettings(), scheduler.clock(), scheduler, worker);
  }
  // Time passes by `duration`, each request of the loop being applied at once.
  void run(std::chrono::nanoseconds duration) {
    for (auto t = 0ns; t < duration; t += 10ms) {
      scheduler.advanceBy(10ms);
      worker.runAll();
    }
  }
  std::size_t moves() const { return follower->movements().size(); }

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
  director->setEnabled(true);
  EXPECT_TRUE(director->isSyncing());
  run(1s);
  EXPECT_GE(moves(), 29u);
  EXPECT_LE(moves(), 32u);
  // Towards the leader's pan and tilt.
  EXPECT_NEAR(follower->movements().back().panSpeed(), 0.5 * 0.2, 1e-9);
  EXPECT_NEAR(follower->movements().back().tiltSpeed(), 0.5 * 0.1, 1e-9);

  director->setEnabled(false);
  const auto stopped = moves();
  EXPECT_EQ(follower->movements().back(), PTZMovement(0, 0, 0));
  EXPECT_FALSE(director->isSyncing());
  run(500ms);
  director->setEnabled(false);
  EXPECT_EQ(moves(), stopped);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(CamSyncDirectorTest, TheLeadersUpdatesAreFollowedAndAnUnusableStateSendsNothing) {
  build();
  director->setEnabled(true);
  run(100ms);
  leaderState->setPosition(PTZPosition(-0.4, 0, 1.0));
  leaderState->onUpdateState();
  run(100ms);
  EXPECT_NEAR(follower->movements().back().panSpeed(), -0.2, 1e-9);

  const auto before = moves();
  followerState->setPosition(PTZPosition(std::nan(""), 0, 1.0));
  run(200ms);
  EXPECT_EQ(moves(), before);
  followerState->setPosition(PTZPosition(0, 0, 1.0));
  leaderState->setSpeeds(std::numeric_limits<double>::infinity(), 0, 0);
  leaderState->onUpdateState();
  run(200ms);
  // The leader's stored snapshot is gone; the fresh one is unusable too.
  EXPECT_EQ(moves(), before);
}

TEST_F(CamSyncDirectorTest, ALeaderWithoutStateCannotStartAndTheFollowerIsStopped) {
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
  scheduler.runDue();  // the first request
  ASSERT_EQ(worker.tasks.size(), 1u);
  // Three ticks pass while the first step is being sent.
  follower->onMove = [this] { scheduler.advanceBy(100ms); };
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
  auto pending = [](runtime::Promise<std::monostate>& promise) {
    return ptz::fromFuture(promise.future().then([](const std::monostate&) {}));
  };
  director->pauseForAction(pending(first));
  EXPECT_EQ(follower->movements().back(), PTZMovement(0, 0, 0));
  director->pauseForAction(pending(second));
  const auto paused = moves();
  run(300ms);
  EXPECT_EQ(moves(), paused);

  first.setValue({});
  run(300ms);
  EXPECT_EQ(moves(), paused);
  second.setError(std::make_exception_ptr(runtime::CancelledError("cancelled")));
  EXPECT_TRUE(log.contains("CamSync blocking action was cancelled"));
  EXPECT_EQ(log.matching("CamSync blocking action stopped").size(), 2u);
  run(300ms);
  EXPECT_GT(moves(), paused + 5);
  EXPECT_TRUE(director->isSyncing());

  director->pauseForAction(ptz::Completion::failed(std::make_exception_ptr(std::runtime_error("camera gone"))));
  EXPECT_TRUE(log.contains("Exception during CamSync block action"));
  EXPECT_TRUE(director->isSyncing());
}

TEST_F(CamSyncDirectorTest, AStopIsTheLastCommandEvenWhenAnApplyIsUnderWay) {
  build();
  director->setEnabled(true);
  scheduler.runDue();
  // The director is disabled while its step computes; the step must not reach the follower after the stop.
  follower->onMove = nullptr;
  director->setEnabled(false);
  worker.runAll();
  EXPECT_EQ(follower->movements(), (std::vector<PTZMovement>{PTZMovement(0, 0, 0)}));
}

}  // namespace
}  // namespace tavo::director::camsync
