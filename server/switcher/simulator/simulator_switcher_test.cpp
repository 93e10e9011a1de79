/*
 * Takes one in-memory switcher from disconnected to shut down and checks what its getters show,
 * which calls throw and how many update signals come out. The fixture subscribes before each test
 * body, and its counter is read and zeroed in one step, so a count covers only the signals since
 * the previous reading. The simulator works on the calling thread, so results are asserted
 * straight after each call.
 */
#include "switcher/simulator/simulator_switcher.h"

#include <gtest/gtest.h>

#include "runtime/virtual_time_scheduler.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher {
namespace {

using Strings = std::vector<std::string>;

class SimulatorSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subscription_ = simulator_.getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }
  int takeSignals() { return std::exchange(signals_, 0); }

  runtime::VirtualTimeScheduler scheduler_;
  SimulatorSwitcher simulator_{scheduler_, false};
  int signals_ = 0;
  // Declared last and so destroyed first, before the counter its callback increments and the
  // simulator that emits.
  runtime::Subscription subscription_;
};

TEST_F(SimulatorSwitcherTest, NewSimulatorKnowsItsInputsButShowsNothingLive) {
  EXPECT_EQ(simulator_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_EQ(simulator_.getKnownInputs().size(), 8u);
  EXPECT_EQ(simulator_.getKnownInputs()[3], (SwitcherInput{"3", "Presentation"}));
  EXPECT_TRUE(simulator_.getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_EQ(simulator_.getRecordingState(), SwitcherRecordingState::UNKNOWN);
  EXPECT_EQ(simulator_.getModelInfo(), (ModelInfo{"Simulator", -1}));
  EXPECT_TRUE(simulator_.getAvailableOverlays().empty());
  EXPECT_THROW(simulator_.setRecording(true), NotConnectedError);
  EXPECT_THROW(simulator_.setLiveMode("3", LiveMode::PROGRAM), NotConnectedError);
  // The refused commands above must stay silent, since they changed nothing for a consumer to
  // re-read.
  EXPECT_EQ(takeSignals(), 0);
}

TEST_F(SimulatorSwitcherTest, CutsBusesIndependentlyAndKeepsThemAcrossReconnects) {
  simulator_.connect();
  EXPECT_EQ(takeSignals(), 2);
  EXPECT_EQ(simulator_.getLiveInputs(LiveMode::PROGRAM), Strings{"0"});
  EXPECT_EQ(simulator_.getLiveInputs(LiveMode::PREVIEW), Strings{"1"});
  EXPECT_EQ(simulator_.getStreamingState(), SwitcherStreamingState::IDLE);

  simulator_.setLiveMode("3", LiveMode::PROGRAM);
  simulator_.setLiveMode("9", LiveMode::PREVIEW);  // unknown: nothing moves, still a signal
  EXPECT_EQ(takeSignals(), 2);
  EXPECT_EQ(simulator_.getLiveInputs(LiveMode::PROGRAM), Strings{"3"});
  EXPECT_EQ(simulator_.getLiveInputs(LiveMode::PREVIEW), Strings{"1"});

  simulator_.setRecording(true);
  EXPECT_EQ(simulator_.getRecordingState(), SwitcherRecordingState::RECORDING);
  simulator_.disconnect();
  EXPECT_TRUE(simulator_.getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_EQ(simulator_.getRecordingState(), SwitcherRecordingState::UNKNOWN);
  simulator_.connect();
  // The disconnect only hid the buses: program is still 3 from the earlier cut, not the 0 of the
  // first connect. Recording does not carry over and restarts at IDLE.
  EXPECT_EQ(simulator_.getLiveInputs(LiveMode::PROGRAM), Strings{"3"});
  EXPECT_EQ(simulator_.getRecordingState(), SwitcherRecordingState::IDLE);
}

TEST_F(SimulatorSwitcherTest, FailingConnectionWaitsThenFailsDisconnected) {
  auto failing = std::make_shared<SimulatorProperties>();
  failing->failConnection = true;
  simulator_.setProperties(failing);
  // Real time, not the scheduler's virtual time: the failing connect blocks this very thread, so
  // the test takes at least kFailingConnectWait.
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(
      {
        try {
          simulator_.connect();
        } catch (const SwitcherIoError& error) {
          EXPECT_STREQ(error.what(), "Failed to connect activated");
          // Rethrown so that the enclosing EXPECT_THROW still sees the exception after its message
          // was checked.
          throw;
        }
      },
      SwitcherIoError);
  EXPECT_GE(std::chrono::steady_clock::now() - started, SimulatorSwitcher::kFailingConnectWait);
  EXPECT_EQ(simulator_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_EQ(takeSignals(), 2);
  EXPECT_THROW(simulator_.setProperties(std::make_shared<OBSProperties>()), std::invalid_argument);
}

TEST_F(SimulatorSwitcherTest, ShutdownCompletesTheUpdateStream) {
  bool completed = false;
  // Only completion is observed. The flag is read right after shutdown() returns, so completion
  // has to arrive before that.
  auto watcher = simulator_.getUpdateStream().subscribe(
      runtime::Observer<SwitcherUpdate>{.onNext = nullptr, .onError = nullptr, .onComplete = [&] { completed = true; }});
  simulator_.shutdown();
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace tavo::switcher
