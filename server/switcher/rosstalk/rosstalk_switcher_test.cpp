/*
 * Runs the RossTalk driver over a real loopback connection to a fake switcher, and checks both the
 * lines the fake receives and the state the driver reports. The fake can close, stop sending or
 * stop reading on demand, which brings out each way a cut can fail. Because the sockets and their
 * time limits are real, the tests wait for lines to arrive, sleep briefly or poll up to a deadline
 * instead of advancing the virtual scheduler.
 */
#include "switcher/rosstalk/rosstalk_switcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "runtime/virtual_time_scheduler.h"
#include "switcher/switcher_errors.h"
#include "testing/fake_rosstalk_switcher.h"

namespace tavo::switcher {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The P_P bank is spelled "P/P" rather than as a number, and preview is spelled PST.
TEST(RossTalkCrosspointTest, BankAndBusSpellTheDestination) {
  struct Case {
    MENumber me;
    LiveMode mode;
    const char* input;
    const char* line;
  };
  const Case cases[] = {
      {MENumber::ME1, LiveMode::PROGRAM, "5", "XPT ME:1:PGM:5"},
      {MENumber::ME3, LiveMode::PREVIEW, "12", "XPT ME:3:PST:12"},
      {MENumber::P_P, LiveMode::PROGRAM, "2", "XPT ME:P/P:PGM:2"},
      {MENumber::P_P, LiveMode::PREVIEW, "2", "XPT ME:P/P:PST:2"},
  };
  for (const auto& [me, mode, input, line] : cases) EXPECT_EQ(rossTalkCrosspoint(me, mode, input), line);
}

// Members are destroyed in reverse order, so the subscription goes before the counter its callback
// raises, and the driver goes before the fake and the io object it refers to.
class RossTalkSwitcherTest : public ::testing::Test {
 protected:
  // No bank is set, so the lines expected in the tests below carry the default one, "ME:3".
  void SetUp() override {
    auto props = std::make_shared<RossTalkProperties>();
    props->ip = "127.0.0.1";
    props->port = fake_.port();
    rosstalk_.setProperties(props);
    subscription_ = rosstalk_.getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }

  runtime::VirtualTimeScheduler scheduler_;
  SwitcherIo io_;
  testing::FakeRossTalkSwitcher fake_;
  RossTalkSwitcher rosstalk_{scheduler_, false, io_};
  std::atomic<int> signals_{0};
  runtime::Subscription subscription_;
};

TEST_F(RossTalkSwitcherTest, CutsAreCrosspointLinesAndTheDriverRemembersThem) {
  EXPECT_THROW(rosstalk_.setLiveMode("4", LiveMode::PROGRAM), NotConnectedError);
  // With no socket, disconnect() returns before it changes or pushes anything, and the refused cut
  // above pushes nothing either, so the count is still 0.
  rosstalk_.disconnect();
  EXPECT_EQ(signals_, 0);
  rosstalk_.connect();
  EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  // One push for RECONNECT and one for CONNECTED.
  EXPECT_EQ(signals_, 2);
  rosstalk_.setLiveMode("4", LiveMode::PROGRAM);
  rosstalk_.setLiveMode("Cam\xC3\xA9\xE2\x82\xAC", LiveMode::PREVIEW);  // é fits ISO-8859-1, € does not
  ASSERT_TRUE(fake_.awaitLines(2));
  // The two bytes C3 A9 become the single byte E9, and the three bytes of the euro sign become one
  // question mark.
  EXPECT_EQ(fake_.lines(), (Strings{"XPT ME:3:PGM:4", "XPT ME:3:PST:Cam\xE9?"}));
  EXPECT_EQ(rosstalk_.getLiveInputs(LiveMode::PROGRAM), Strings{"4"});
  EXPECT_TRUE(rosstalk_.getKnownInputs().empty());
  EXPECT_EQ(rosstalk_.getModelInfo(), (ModelInfo{"Unknown", -1}));

  // A control character would end the line early and smuggle in a command of its own.
  EXPECT_THROW(rosstalk_.setLiveMode("4\r\nXPT ME:1:PGM:9", LiveMode::PROGRAM), std::invalid_argument);
  rosstalk_.disconnect();
  EXPECT_TRUE(rosstalk_.getLiveInputs(LiveMode::PROGRAM).empty());
  // The rejected id was stopped before anything was written, so only the two earlier cuts have
  // arrived.
  EXPECT_EQ(fake_.lines().size(), 2u);
}

TEST_F(RossTalkSwitcherTest, ASecondConnectReplacesTheFirstConnection) {
  rosstalk_.connect();
  rosstalk_.connect();
  rosstalk_.setLiveMode("1", LiveMode::PROGRAM);
  ASSERT_TRUE(fake_.awaitLines(1));
  // The line can only have travelled on the second connection, so waiting for it first means that
  // the fake has had time to count both.
  EXPECT_EQ(fake_.connections(), 2);
}

TEST_F(RossTalkSwitcherTest, TheCutThatFindsTheConnectionDroppedFailsAndDisconnects) {
  rosstalk_.connect();
  rosstalk_.setLiveMode("2", LiveMode::PROGRAM);
  ASSERT_TRUE(fake_.awaitLines(1));
  fake_.dropConnection();
  // The kernel takes the first line or two after the peer went; a later one fails, and its caller learns it.
  std::optional<std::string> failure;
  // Allows about one second, 50 tries 20 ms apart, for the drop to reach the driver.
  for (int i = 0; i < 50 && !failure; ++i) {
    try {
      rosstalk_.setLiveMode("1", LiveMode::PROGRAM);
    } catch (const NotConnectedError& error) {
      failure = error.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(failure) << "no cut failed on the dropped connection";
  // Only the start is compared, because the rest depends on whether the drop shows up as a reset
  // or as another socket error.
  EXPECT_EQ(failure->rfind("Failed to send command: ", 0), 0u) << *failure;
  EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(rosstalk_.getLiveInputs(LiveMode::PROGRAM).empty());
  // This one fails earlier, at the connection check, because the failed cut has already given up
  // the socket.
  EXPECT_THROW(rosstalk_.setLiveMode("1", LiveMode::PROGRAM), NotConnectedError);
}

// Both cases look the same to a read, which reports the end of the stream. The driver tells them
// apart by writing the line and waiting up to 200 ms: a closed peer answers with a reset, a
// half-closed one stays quiet and the cut counts.
TEST_F(RossTalkSwitcherTest, TheFirstCutAfterTheSwitcherClosedFailsButAHalfCloseStillTakesCuts) {
  struct Case {
    const char* end;
    std::function<void()> endIt;
    bool taken;
  };
  const Case cases[] = {
      {"closed", [&] { fake_.dropConnection(); }, false},
      {"stopped sending, still reading", [&] { fake_.stopSending(); }, true},
  };
  for (const auto& [end, endIt, taken] : cases) {
    SCOPED_TRACE(end);
    rosstalk_.connect();
    rosstalk_.setLiveMode("2", LiveMode::PROGRAM);
    ASSERT_TRUE(fake_.awaitLine("XPT ME:3:PGM:2"));
    endIt();
    // Without this pause the cut could run before the end of the stream is visible, find the
    // connection open and be taken as sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the switcher's end arrives
    if (taken) {
      rosstalk_.setLiveMode("3", LiveMode::PROGRAM);
      EXPECT_TRUE(fake_.awaitLine("XPT ME:3:PGM:3"));
      EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::CONNECTED);
    } else {
      try {
        rosstalk_.setLiveMode("3", LiveMode::PROGRAM);
        ADD_FAILURE() << "a cut to a closed switcher was taken as sent";
      } catch (const NotConnectedError& error) {
        EXPECT_STREQ(error.what(), "Failed to send command: the switcher closed the connection");
      }
      EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    }
    // Gives the next case a fresh start; after the closed case the driver has already let go of
    // its socket and this does nothing.
    rosstalk_.disconnect();
  }
}

// One thread keeps cutting until the buffers are full and a cut blocks. The main thread detects
// that, checks that the state can still be read, then waits for the blocked cut to fail on its own
// time limit.
TEST_F(RossTalkSwitcherTest, ASwitcherThatStopsReadingFailsTheCutInTimeAndNothingElseWaits) {
  using Clock = std::chrono::steady_clock;
  rosstalk_.connect();
  fake_.stopReading();
  // Long lines fill the socket buffers in a few hundred cuts.
  const std::string input(64 * 1024, '7');
  std::atomic<int> started{0};
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  // Neither this nor failedAfter is atomic. The cutter writes them and the main thread reads them
  // only after join(), which orders the accesses.
  std::optional<std::string> failure;  // read once the cutter has ended
  Clock::duration failedAfter{};
  std::thread cutter([&] {
    for (int i = 0; i < 2000 && !failed; ++i) {
      ++started;
      const auto cutStarted = Clock::now();
      try {
        rosstalk_.setLiveMode(input, LiveMode::PROGRAM);
      } catch (const NotConnectedError& error) {
        failure = error.what();
        failedAfter = Clock::now() - cutStarted;
        failed = true;
      }
      ++done;
    }
  });
  // A cut that waits on the peer: its count stays ahead of the finished ones.
  auto stalled = [&] {
    for (int seen = done.load(), i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (done.load() != seen || started.load() == seen) return false;
    }
    return true;
  };
  auto deadline = Clock::now() + std::chrono::seconds(20);
  // The body is empty because stalled() does the sleeping. A cut that has already failed, or 20
  // seconds without a stall, also ends the loop.
  while (!stalled() && !failed && Clock::now() < deadline) {
  }
  const auto blockedAt = Clock::now();
  // The state answers while the line waits.
  auto state = std::async(std::launch::async, [&] { return rosstalk_.getLiveInputs(LiveMode::PROGRAM).size(); });
  EXPECT_EQ(state.wait_for(std::chrono::milliseconds(500)), std::future_status::ready)
      << "the state waits for the peer";
  while (done.load() != started.load() && Clock::now() < blockedAt + 10s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Recorded before reading resumes, since resuming could let a stuck cut finish and hide that it
  // had no time limit.
  const bool inTime = done.load() == started.load();
  fake_.resumeReading();  // frees a cut that still waits
  // Joined before the ASSERT lines: a failing one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  cutter.join();
  state.wait();
  ASSERT_TRUE(inTime) << "the cut still waited for the peer";
  ASSERT_TRUE(failure) << "no cut failed";
  EXPECT_EQ(*failure, "Failed to send command: the switcher did not take the line within 2000 ms");
  // Measures the failing cut alone: the 2000 ms limit plus one second of slack for a busy machine.
  EXPECT_LT(failedAfter, RossTalkSwitcher::kWriteTimeout + 1s);
  EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_THROW(rosstalk_.setLiveMode("1", LiveMode::PROGRAM), NotConnectedError);
}

// The refusal does not depend on the connection, and the fake must have received no line in either
// round.
TEST_F(RossTalkSwitcherTest, RecordingAndStreamingAreRefusedConnectedOrNot) {
  for (bool connected : {false, true}) {
    if (connected) rosstalk_.connect();
    EXPECT_THROW(rosstalk_.setRecording(true), UnsupportedCommandError) << connected;
    try {
      rosstalk_.setStreaming(false);
      ADD_FAILURE() << "streaming was taken as done";
    } catch (const UnsupportedCommandError& error) {
      EXPECT_STREQ(error.what(), "Switcher does not support streaming");
    }
  }
  EXPECT_TRUE(fake_.lines().empty());
}

TEST_F(RossTalkSwitcherTest, ConnectFailuresCarryTheirKind) {
  // Each step changes a copy, so the properties object the driver already holds stays untouched.
  // The copies build on each other, so later steps keep the earlier bad values.
  auto props = std::make_shared<RossTalkProperties>(*rosstalk_.properties());
  props->port = 1;  // nothing listens there
  rosstalk_.setProperties(props);
  EXPECT_THROW(rosstalk_.connect(), SwitcherIoError);
  EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  props = std::make_shared<RossTalkProperties>(*props);
  // The .invalid domain is reserved and never resolves, so the failure comes from the name lookup.
  props->ip = "no-such-host.invalid";
  rosstalk_.setProperties(props);
  EXPECT_THROW(rosstalk_.connect(), UnknownHostError);
  props = std::make_shared<RossTalkProperties>(*props);
  // Above the highest port, 65535. The unknown host is still set, so getting invalid_argument
  // shows that the port is rejected before the name is looked up.
  props->port = 70000;
  rosstalk_.setProperties(props);
  EXPECT_THROW(rosstalk_.connect(), std::invalid_argument);
  // connect() had already moved to RECONNECT, so this shows that a bad argument also takes the
  // path that puts the status back.
  EXPECT_EQ(rosstalk_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
}

}  // namespace
}  // namespace tavo::switcher
