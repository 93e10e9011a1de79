/*
 * Runs the vMix switcher over a real loopback connection to a fake vMix and checks both the
 * request lines that reach the fake and the state the switcher reports. The fixture owns the fake,
 * the switcher and a counter of update signals; a test configures, connects, issues commands, and
 * may tell the fake to refuse, delay or garble its answers. Polls and overlay requests run on
 * virtual time and need the scheduler to be advanced, while replies travel over the socket in real
 * time and have to be waited for. The first two tests need no connection: they check how function
 * calls are built and how pan values are formatted.
 */
#include "switcher/vmix/vmix_switcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <optional>
#include <thread>

#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/switcher_errors.h"
#include "switcher/vmix/vmix_functions.h"
#include "testing/eventually.h"
#include "testing/fake_vmix_switcher.h"

namespace tavo::switcher::vmix {
namespace {

using Strings = std::vector<std::string>;
using Parameters = std::map<std::string, std::string>;

TEST(VMixFunctionsTest, FactoriesBuildTheNamedCalls) {
  devices::testing::LogCapture log;
  struct Case {
    VMixFunction built;
    VMixFunction expected;
  };
  // Buttons 0 and 7 lie outside 1 to 4 and fall back to Transition1, while 4 is the highest button
  // that keeps its own number. Mix numbers are passed on as they are, even -1.
  const Case cases[] = {
      {VMixFunctions::cut(0), {"Cut", {{"Mix", "0"}}}},
      {VMixFunctions::cutDirect("12", 1), {"CutDirect", {{"Input", "12"}, {"Mix", "1"}}}},
      {VMixFunctions::previewInput("3", -1), {"PreviewInput", {{"Input", "3"}, {"Mix", "-1"}}}},
      {VMixFunctions::transition("Merge", 750, "4", 0), {"Merge", {{"Input", "4"}, {"Duration", "750"}, {"Mix", "0"}}}},
      {VMixFunctions::triggerTransitionButton(0, 0), {"Transition1", {{"Mix", "0"}}}},
      {VMixFunctions::triggerTransitionButton(7, 0), {"Transition1", {{"Mix", "0"}}}},
      {VMixFunctions::triggerTransitionButton(4, 2), {"Transition4", {{"Mix", "2"}}}},
      {VMixFunctions::setPanX("1", 0.5), {"SetPanX", {{"Input", "1"}, {"Value", "0.50000"}}}},
      {VMixFunctions::setPanY("1", -1.234567), {"SetPanY", {{"Input", "1"}, {"Value", "-1.23457"}}}},
      {VMixFunctions::setLayerPanX("2", 3, 0.1), {"SetLayer3PanX", {{"Input", "2"}, {"Value", "0.10000"}}}},
      {VMixFunctions::setLayerPanY("2", 10, 0.25), {"SetLayer10PanY", {{"Input", "2"}, {"Value", "0.25000"}}}},
      {VMixFunctions::swapLayerAnimated("7", 1, 2), {"SwapLayerAnimated", {{"Input", "7"}, {"Value", "1,2,50"}}}},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected) << expected.toString();
  // One warning each for buttons 0 and 7; button 4 must not add a third.
  EXPECT_EQ(log.matching("Transition number must be between 1 and 4, but was ").size(), 2u);
  // The commas inside a value are escaped as %2C, while the & and = that separate the parameters
  // stay plain.
  EXPECT_EQ(VMixFunctions::swapLayerAnimated("7", 1, 2).encodeParameters(), "Input=7&Value=1%2C2%2C50");
}

TEST(VMixFunctionsTest, PanValuesHaveFiveDigitsAndTiesGoAwayFromZero) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.015625 is exactly 1/64, so its sixth digit is a true tie: rounding to even would give
  // 0.01562, away from zero gives 0.01563. 0.1234549 must be rounded in one step, since going
  // through 0.123455 would end in 0.12346. 9.999995 carries into a second integer digit, and 1e-7
  // must not come out in exponent form.
  const Case cases[] = {
      {0.1234549, "0.12345"}, {-2.0, "-2.00000"},      {0.0, "0.00000"},
      {0.015625, "0.01563"},  {-0.015625, "-0.01563"}, {0.046875, "0.04688"},
      {9.999995, "10.00000"}, {1e-7, "0.00000"},       {123456.7, "123456.70000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatPanValue(value), text) << value;
  // The decimal separator does not follow the process locale.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    // Under a German locale printf-style formatting would write 0,50000. The locale belongs to the
    // whole process, so it is put back for the tests that follow.
    EXPECT_EQ(formatPanValue(0.5), "0.50000");
    std::setlocale(LC_ALL, "C");
  }
}

// Member order matters here: the switcher holds references to the scheduler and the io, so it is
// declared after them and destroyed before them. The subscription comes last, so it is gone before
// the counter its callback writes to.
class VMixSwitcherTest : public ::testing::Test {
 protected:
  // Counts update signals without looking at their content. The counter is atomic because updates
  // arrive on a thread other than the test's.
  void SetUp() override {
    subscription_ = vmix_.getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }

  // Gives the switcher a fresh set of properties pointing at the fake. Transition 0 means that no
  // button is configured and mix 0 is the first mix. It does not connect, so a test calls
  // connectAndRead() afterwards.
  void configure(std::int32_t transitionId = 0, std::int32_t mix = 0, std::vector<std::int32_t> relevant = {}) {
    auto props = std::make_shared<VMixProperties>();
    props->ip = "127.0.0.1";
    props->port = fake_.port();
    props->transitionId = transitionId;
    props->mixNumber = mix;
    props->relevantOverlays = std::move(relevant);
    vmix_.setProperties(props);
  }

  // Connects and waits for the first state to be read.
  void connectAndRead() {
    // A disconnect empties the overlay list and a state fills it again, so a non-empty list shows
    // that a state has been read. Inputs would not do as a sign, because they survive a
    // disconnect.
    vmix_.connect();
    ASSERT_TRUE(testing::eventually([&] { return !vmix_.getAvailableOverlays().empty(); })) << "no state read";
  }

  // The request lines after the three of the connect.
  Strings commands() const {
    // Leaves out both subscriptions and the state requests, whose number depends on tally events
    // and polls, so that tests can compare the remaining lines exactly.
    auto lines = fake_.lines();
    Strings commands;
    for (const auto& line : lines) {
      if (line != "SUBSCRIBE TALLY" && line != "SUBSCRIBE ACTS" && line != "XML") commands.push_back(line);
    }
    return commands;
  }

  devices::testing::LogCapture log_;
  // Time stands still here until a test advances it, so the 30 s poll and the 100 ms overlay delay
  // do not fire by themselves.
  runtime::VirtualTimeScheduler scheduler_;
  SwitcherIo io_;
  // Short enough for the tests of a late answer, long enough for every answer of the fake on a loaded machine.
  static constexpr std::chrono::milliseconds kReplyTimeout{500};

  // Declared before the switcher, so the fake is still there while the switcher is being
  // destroyed.
  testing::FakeVMixSwitcher fake_;
  VMixSwitcher vmix_{scheduler_, false, io_, kReplyTimeout};
  std::atomic<int> signals_{0};
  runtime::Subscription subscription_;
};

TEST_F(VMixSwitcherTest, ConnectSubscribesAndReadsTheState) {
  configure();
  EXPECT_EQ(vmix_.getModelInfo(), (ModelInfo{"vMix", -1}));
  connectAndRead();
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  // The exact list also fixes the order: both subscriptions go out before the first state request.
  EXPECT_EQ(fake_.lines(), (Strings{"SUBSCRIBE TALLY", "SUBSCRIBE ACTS", "XML"}));
  EXPECT_EQ(vmix_.getKnownInputs(),
            (std::vector<SwitcherInput>{{"1", "Camera 1"}, {"2", "Camera 2"}, {"3", "Camera 3"}}));
  EXPECT_EQ(vmix_.getLiveInputs(LiveMode::PROGRAM), Strings{"1"});
  EXPECT_EQ(vmix_.getLiveInputs(LiveMode::PREVIEW), Strings{"2"});
  EXPECT_EQ(vmix_.getAvailableOverlays(), (Strings{"1", "2", "3", "4"}));
  EXPECT_EQ(vmix_.getRecordingState(), SwitcherRecordingState::IDLE);
  EXPECT_EQ(log_.matching("vMix state changed: inputs=[SwitcherInput[id=1").size(), 1u);

  // The 30 s poll asks again; an unchanged state still signals but logs no change.
  int before = signals_;
  // Fires the poll without waiting 30 s; the reply still comes over the socket, which is why the
  // signal is awaited.
  scheduler_.advanceBy(VMixSwitcher::kStatePollInterval);
  ASSERT_TRUE(testing::eventually([&] { return signals_ > before; }));
  EXPECT_EQ(fake_.lines().back(), "XML");
  // Still the one line from the first state, since the second state was equal to it.
  EXPECT_EQ(log_.matching("vMix state changed").size(), 1u);
}

TEST_F(VMixSwitcherTest, CutsAndTransitionsPickTheirFunction) {
  struct Case {
    std::int32_t transitionId;
    std::int32_t mix;
    LiveMode mode;
    const char* line;
    const char* warning;
  };
  // With transition 1 a programme change takes the effect and duration of that button from the
  // state, here Fade with 500 ms, and names the input in the same call. Transition 2 is not in the
  // fake's state, so the cut is made directly and a warning is logged. Parameters appear in key
  // order, hence Duration before Input before Mix.
  const Case cases[] = {
      {0, 0, LiveMode::PROGRAM, "FUNCTION CutDirect Input=3&Mix=0", nullptr},
      {0, 0, LiveMode::PREVIEW, "FUNCTION PreviewInput Input=3&Mix=0", nullptr},
      {1, 0, LiveMode::PROGRAM, "FUNCTION Fade Duration=500&Input=3&Mix=0", nullptr},
      {2, 0, LiveMode::PROGRAM, "FUNCTION CutDirect Input=3&Mix=0",
       "vMix transition 2 is unavailable; cutting directly to input=3, mix=0"},
      {0, 1, LiveMode::PROGRAM, "FUNCTION CutDirect Input=3&Mix=1", nullptr},
  };
  for (const auto& [transitionId, mix, mode, line, warning] : cases) {
    configure(transitionId, mix);
    connectAndRead();
    // Drops the lines of earlier cases and of the connect, so that a warning found below comes
    // from this command.
    log_.clear();
    vmix_.setLiveMode("3", mode);
    ASSERT_TRUE(fake_.awaitLine(line)) << line;
    if (warning) {
      EXPECT_TRUE(log_.contains(warning)) << warning;
    }
    vmix_.disconnect();
  }
  // Five cases with one connect each: a higher count would mean that the switcher reconnected by
  // itself.
  EXPECT_EQ(fake_.connections(), 5);
}

TEST_F(VMixSwitcherTest, ACutComesBackThroughTheTallyAndTheNextState) {
  configure();
  connectAndRead();
  vmix_.setLiveMode("3", LiveMode::PROGRAM);
  // setLiveMode() returns on the FUNCTION reply, before the new programme is known. The programme
  // changes once the tally event has led to another state request and its reply has been handled.
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PROGRAM) == Strings{"3"}; }));
  EXPECT_EQ(commands(), Strings{"FUNCTION CutDirect Input=3&Mix=0"});
  EXPECT_EQ(fake_.lines().back(), "XML");  // asked again on the tally event
}

TEST_F(VMixSwitcherTest, ACommandVMixRefusesFailsWithVMixsReason) {
  configure();
  connectAndRead();
  struct Case {
    const char* function;
    std::function<void()> command;
  };
  // The functions differ, so each command must report the refusal under its own name and not that
  // of an earlier one.
  const Case cases[] = {
      {"CutDirect", [&] { vmix_.setLiveMode("9", LiveMode::PROGRAM); }},
      {"PreviewInput", [&] { vmix_.setLiveMode("9", LiveMode::PREVIEW); }},
      {"Cut", [&] { vmix_.triggerTransition(); }},
      {"StartRecording", [&] { vmix_.setRecording(true); }},
      {"StopStreaming", [&] { vmix_.setStreaming(false); }},
  };
  for (const auto& [function, command] : cases) {
    fake_.refuseFunction(function, "Input not found");
    const auto reason = std::string("vMix refused ") + function + ": Input not found";
    try {
      command();
      ADD_FAILURE() << function << " was taken as carried out";
    } catch (const SwitcherIoError& error) {
      EXPECT_EQ(error.what(), reason);
    }
    // The text differs from case to case, so each refusal is logged although no command has worked
    // in between.
    EXPECT_TRUE(log_.contains(reason)) << function;
  }
  // A refusal concerns one command and must leave the connection up.
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  // Lifts the refusal, after which the same kind of command has to work again on the same
  // connection.
  fake_.refuseFunction("CutDirect", std::nullopt);
  vmix_.setLiveMode("3", LiveMode::PROGRAM);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PROGRAM) == Strings{"3"}; }));
}

TEST_F(VMixSwitcherTest, AnAnswerThatComesTooLateFailsTheCommandButNotTheNextOne) {
  configure();
  connectAndRead();
  using Clock = std::chrono::steady_clock;
  // The answer comes after about 650 ms, while the command gives up after 500 ms.
  fake_.delayFunction("CutDirect", kReplyTimeout + std::chrono::milliseconds(150));
  auto started = Clock::now();
  try {
    vmix_.setLiveMode("3", LiveMode::PROGRAM);
    ADD_FAILURE() << "a cut without an answer was taken as carried out";
  } catch (const SwitcherTimeoutError& error) {
    EXPECT_STREQ(error.what(), "vMix did not answer CutDirect within 500 ms");
  }
  EXPECT_GE(Clock::now() - started, kReplyTimeout);
  // The late answer is the cut's, not the preview's that follows it.
  vmix_.setLiveMode("2", LiveMode::PREVIEW);
  // The cut that was reported as timed out was carried out all the same, so its input does become
  // the programme. A timeout therefore says that the outcome is unknown, not that nothing
  // happened.
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PROGRAM) == Strings{"3"}; }));

  // A connection that ends fails the waiting command at once.
  fake_.delayFunction("PreviewInput", 2 * kReplyTimeout);
  // The drop needs its own thread because the command blocks this one while it waits for its
  // reply.
  std::thread drop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake_.dropConnection();
  });
  started = Clock::now();
  EXPECT_THROW(vmix_.setLiveMode("1", LiveMode::PREVIEW), SwitcherIoError);
  // The answer is delayed by 1000 ms and the timeout is 500 ms, so an error in less than 500 ms
  // can come from the ended connection alone.
  EXPECT_LT(Clock::now() - started, kReplyTimeout);
  drop.join();
}

// Replies carry no request number and are matched by order, so one missing or surplus reply could
// shift all later ones by a place. Each round disturbs the reply to one cut and then checks that a
// refused and an accepted preview get their own results.
TEST_F(VMixSwitcherTest, AMisansweredFunctionLeavesTheNextCommandsTheirOwnAnswers) {
  configure();
  connectAndRead();
  using Misanswer = testing::FakeVMixSwitcher::Misanswer;
  struct Case {
    Misanswer how;
    std::optional<std::string> cutFailure;  // the start of what the cut fails with
  };
  // A cut without a usable reply can fail by the timeout or because the state asked for on its
  // tally event is answered first. The endings of the two messages differ, so the start alone is
  // compared.
  const Case cases[] = {
      {Misanswer::NO_REPLY, "vMix did not answer CutDirect"},
      {Misanswer::GARBLED_REPLY, "vMix did not answer CutDirect"},
      {Misanswer::TWO_REPLIES, std::nullopt},
      {Misanswer::LONG_REFUSAL, "vMix refused CutDirect: Input not found xxx"},
  };
  std::string programme = "1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cutFailure.value_or("two replies"));
    fake_.misanswerNext("CutDirect", c.how);
    // Alternates between 3 and 2 so that each cut changes the programme. Repeating the same input
    // would let the wait below succeed on the state from before the cut.
    programme = programme == "3" ? "2" : "3";
    std::optional<std::string> failure;
    try {
      // A timeout has to arrive here as well, so the handler relies on SwitcherTimeoutError being
      // a kind of SwitcherIoError.
      vmix_.setLiveMode(programme, LiveMode::PROGRAM);
    } catch (const SwitcherIoError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure.has_value(), c.cutFailure.has_value()) << failure.value_or("");
    if (failure && c.cutFailure) {
      // rfind() with position 0 looks at the beginning only, so this is a test for a prefix.
      EXPECT_EQ(failure->rfind(*c.cutFailure, 0), 0u) << *failure;
    }
    if (c.how == Misanswer::LONG_REFUSAL) {
      // The refused cut changed nothing, so the next round has to start from the input that is
      // really live.
      programme = vmix_.getLiveInputs(LiveMode::PROGRAM).front();
    } else {
      // vMix carried the cut out; its tally event's state comes back.
      ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PROGRAM) == Strings{programme}; }));
    }

    // Each later command is answered by its own reply.
    fake_.refuseFunction("PreviewInput", "Input not found");
    // If the replies were off by one, this preview would take the reply left over from the cut and
    // seem to succeed, or it would time out. The exact reason shows that it got its own.
    try {
      vmix_.setLiveMode("1", LiveMode::PREVIEW);
      ADD_FAILURE() << "a refused preview was taken as carried out";
    } catch (const SwitcherIoError& error) {
      EXPECT_STREQ(error.what(), "vMix refused PreviewInput: Input not found");
    }
    fake_.refuseFunction("PreviewInput", std::nullopt);
    vmix_.setLiveMode("1", LiveMode::PREVIEW);
    // The accepted preview is checked through the state as well, so a refusal wrongly taken for
    // its answer would show.
    ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PREVIEW) == Strings{"1"}; }));
  }
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::CONNECTED);
}

TEST_F(VMixSwitcherTest, AfterACutVMixIgnoredEachRefusalIsAnsweredWithItsOwnReason) {
  configure();
  connectAndRead();
  // No tally and no poll follow an ignored cut, so nothing else asks for the state that sorts the replies out.
  fake_.misanswerNext("CutDirect", testing::FakeVMixSwitcher::Misanswer::IGNORED);
  // Giving up also makes the switcher ask for the state. The reply to that request removes the
  // ignored cut from the queue of open requests before the next cuts are answered.
  EXPECT_THROW(vmix_.setLiveMode("3", LiveMode::PROGRAM), SwitcherTimeoutError);
  fake_.refuseFunction("CutDirect", "Input is not ready");
  // If the ignored cut were still queued, the first refusal would go to it and this command would
  // time out. Repeating shows that the order stays right.
  for (int i = 0; i < 3; ++i) {
    try {
      vmix_.setLiveMode("3", LiveMode::PROGRAM);
      ADD_FAILURE() << "a refused cut was taken as carried out";
    } catch (const SwitcherIoError& error) {
      EXPECT_STREQ(error.what(), "vMix refused CutDirect: Input is not ready");
    }
  }
  fake_.refuseFunction("CutDirect", std::nullopt);
  vmix_.setLiveMode("3", LiveMode::PROGRAM);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PROGRAM) == Strings{"3"}; }));
}

TEST_F(VMixSwitcherTest, ARefusalThatRepeatsIsLoggedOnceUntilACommandWorks) {
  configure();
  connectAndRead();
  fake_.refuseFunction("CutDirect", "Input not found");
  log_.clear();
  // Five refusals with the same text form one episode: the first is logged and the others are
  // counted.
  for (int i = 0; i < 5; ++i) EXPECT_THROW(vmix_.setLiveMode("3", LiveMode::PROGRAM), SwitcherIoError);
  EXPECT_EQ(log_.matching("vMix refused CutDirect"), Strings{"vMix refused CutDirect: Input not found"});
  EXPECT_EQ(log_.matching("Sending atomic vMix program cut").size(), 1u) << "the retries' own lines are debug";
  fake_.refuseFunction("CutDirect", std::nullopt);
  vmix_.setLiveMode("3", LiveMode::PROGRAM);
  // The first success closes the episode and logs its total, which is the 5 refusals from the
  // loop.
  EXPECT_EQ(log_.matching("vMix refused CutDirect").back(),
            "vMix refused CutDirect: Input not found (5 times in a row, now over)");
  vmix_.setLiveMode("2", LiveMode::PROGRAM);
  // The first refused cut logged this line, while the four retries and the cut that ended the
  // episode logged it at debug level. The cut to input 2 is the first after the episode, so it
  // makes the second line.
  EXPECT_EQ(log_.matching("Sending atomic vMix program cut").size(), 2u);
}

// The configured mix number counts from 0 and the elements of the state from 1, so mix 1 reads
// element 2.
TEST_F(VMixSwitcherTest, TheSecondMixIsReadFromTheElementNumberedTwo) {
  configure(0, 1);
  connectAndRead();
  EXPECT_EQ(vmix_.getLiveInputs(LiveMode::PROGRAM), Strings{"3"});
  EXPECT_EQ(vmix_.getLiveInputs(LiveMode::PREVIEW), Strings{"1"});
  // Without a preview of the mix the list is empty.
  configure(0, 4);
  connectAndRead();
  EXPECT_TRUE(vmix_.getLiveInputs(LiveMode::PREVIEW).empty());
}

TEST_F(VMixSwitcherTest, TransitionButtonOrPlainCut) {
  // Transition 0 means that no button is set, so the trigger becomes a plain Cut on the configured
  // mix, not on mix 0.
  configure(0, 2);
  connectAndRead();
  vmix_.triggerTransition();
  ASSERT_TRUE(fake_.awaitLine("FUNCTION Cut Mix=2"));
  EXPECT_TRUE(log_.contains("No transition set, cutting without transition"));
  configure(3, 0);
  connectAndRead();
  // Fires the button itself, so vMix applies its effect; the button's definition does not have to
  // be looked up as it is for a programme change.
  vmix_.triggerTransition();
  ASSERT_TRUE(fake_.awaitLine("FUNCTION Transition3 Mix=0"));
  vmix_.runFunction(VMixFunctions::setLayerPanX("2", 1, 0.25));
  // runFunction() returns without waiting for the reply, so the line has to be awaited.
  ASSERT_TRUE(fake_.awaitLine("FUNCTION SetLayer1PanX Input=2&Value=0.25000"));
}

TEST_F(VMixSwitcherTest, RecordingIsAskedForAndReadBack) {
  configure();
  connectAndRead();
  vmix_.setRecording(true);
  // The flag is read from a state and not set by the command. The switcher asks for that state
  // itself after the command, so the virtual clock need not reach the poll.
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getRecordingState() == SwitcherRecordingState::RECORDING; }));
  vmix_.setStreaming(true);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getStreamingState() == SwitcherStreamingState::STREAMING; }));
  // Both lines end in a space because the separator after the function name is written even when
  // there are no parameters.
  EXPECT_EQ(commands(), (Strings{"FUNCTION StartRecording ", "FUNCTION StartStreaming "}));
}

TEST_F(VMixSwitcherTest, RelevantOverlaysAreCheckedAndAskedForOnce) {
  // The fake offers overlays 1 to 4, so 5 cannot be relevant and is taken out of the properties
  // while 1 stays.
  configure(0, 0, {1, 5});
  connectAndRead();
  EXPECT_TRUE(log_.contains("Removing unavailable relevant vMix overlays from configuration: [5]"));
  EXPECT_EQ(vmix_.properties()->relevantOverlays, std::vector<std::int32_t>{1});
  EXPECT_FALSE(vmix_.isAnyOverlayActive());
  int before = signals_;
  // The request for Overlay1 is scheduled 100 ms after the state, so until this step nothing has
  // been asked and no overlay counts as active.
  scheduler_.advanceBy(VMixSwitcher::kOverlayRequestDelay);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.isAnyOverlayActive(); }));
  EXPECT_GT(signals_, before);
  EXPECT_EQ(commands(), Strings{"ACTS Overlay1"});

  // A second state asks for nothing more.
  vmix_.setLiveMode("2", LiveMode::PREVIEW);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getLiveInputs(LiveMode::PREVIEW) == Strings{"2"}; }));
  // One second is well past the 100 ms delay, so a second request would go out now, and well short
  // of the 30 s poll.
  scheduler_.advanceBy(std::chrono::seconds(1));
  // A line that must not arrive cannot be awaited, so this gives a stray one real time to reach
  // the fake.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(commands(), (Strings{"ACTS Overlay1", "FUNCTION PreviewInput Input=2&Mix=0"}));
}

// The virtual clock is not advanced, so the delayed request for Overlay1 is not sent and its state
// moves on the texts below alone.
TEST_F(VMixSwitcherTest, ActivatorTextsMoveTheOverlayState) {
  configure(0, 0, {1});
  connectAndRead();
  struct Case {
    const char* reply;
    bool active;
    const char* logged;
  };
  // The rows build on each other: the first turns the overlay on, the second off, and the rest
  // must leave it off. An active text without an input index, an index too large for 32 bits and
  // an ER reply are each logged and ignored. A text about something other than an overlay passes
  // silently.
  const Case cases[] = {
      {"ACTS OK Overlay1 7 1", true, "Overlay state changed: channel=Overlay1, active=true, input=7"},
      {"ACTS OK Overlay1 0", false, "Overlay state changed: channel=Overlay1, active=false, input=null"},
      {"ACTS OK Overlay1 1", false, "Received active ACTS response without an input index"},
      {"ACTS OK Input 3 1", false, nullptr},
      {"ACTS OK Overlay1 99999999999 1", false, "does not fit"},
      {"ACTS ER Overlay1 2 1", false, "Responded with failure to ACTS command"},
      {"TALLY ER 0", false, "Responded with failure to TALLY command"},
      {"FUNCTION ER Nope", false, nullptr},
  };
  for (const auto& [reply, active, logged] : cases) {
    log_.clear();
    int before = signals_;
    fake_.send(std::string(reply) + "\r\n");
    fake_.send("ACTS OK Overlay9 0\r\n");  // a marker: handled after the reply under test
    ASSERT_TRUE(testing::eventually([&] { return log_.contains("channel=Overlay9"); })) << reply;
    EXPECT_EQ(vmix_.isAnyOverlayActive(), active) << reply;
    if (logged) {
      EXPECT_TRUE(log_.contains(logged)) << reply;
    }
    // The marker causes one signal itself, so a reply that changes Overlay1 makes two and an
    // ignored one leaves it at one.
    EXPECT_EQ(signals_ - before, log_.contains("channel=Overlay1") ? 2 : 1) << reply;
  }
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::CONNECTED);
}

TEST_F(VMixSwitcherTest, AStateThatDoesNotParseChangesNothing) {
  configure();
  connectAndRead();
  fake_.setState("<vmix><inputs>");
  int before = signals_;
  // The tally event makes the switcher ask for the state, and the reply is the broken XML set
  // above.
  fake_.send("TALLY OK 012\r\n");
  ASSERT_TRUE(testing::eventually([&] { return log_.contains("Failed to parse state: "); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(signals_, before);
  // The programme from the last good state stays in place.
  EXPECT_EQ(vmix_.getLiveInputs(LiveMode::PROGRAM), Strings{"1"});
}

TEST_F(VMixSwitcherTest, DisconnectForgetsTheLiveStateButKeepsTheInputsUntilTheAddressChanges) {
  configure(0, 0, {1});
  connectAndRead();
  scheduler_.advanceBy(VMixSwitcher::kOverlayRequestDelay);
  ASSERT_TRUE(testing::eventually([&] { return vmix_.isAnyOverlayActive(); }));
  int before = signals_;
  vmix_.disconnect();
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(vmix_.getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_TRUE(vmix_.getAvailableOverlays().empty());
  EXPECT_FALSE(vmix_.isAnyOverlayActive());
  // The inputs stay known without a connection, while programme, preview and overlays are
  // forgotten.
  EXPECT_EQ(vmix_.getKnownInputs().size(), 3u);
  ASSERT_TRUE(testing::eventually([&] { return signals_ > before; }));  // from the stream's end
  EXPECT_THROW(vmix_.setLiveMode("1", LiveMode::PROGRAM), NotConnectedError);

  // Another address is another mixer, whose inputs are not known yet.
  auto elsewhere = std::make_shared<VMixProperties>(*vmix_.properties());
  // Changes a copy, so the properties the switcher already holds keep the old address until the
  // new set is handed over.
  elsewhere->ip = "127.0.0.2";
  vmix_.setProperties(elsewhere);
  EXPECT_TRUE(vmix_.getKnownInputs().empty());
}

TEST_F(VMixSwitcherTest, LostConnectionsAndReconnects) {
  configure();
  connectAndRead();
  fake_.dropConnection();
  ASSERT_TRUE(testing::eventually([&] { return vmix_.getConnectionStatus() == ConnectionStatus::DISCONNECTED; }));
  EXPECT_TRUE(log_.contains("TCP stream was closed, closing VMix controller..."));

  // A second connect replaces the first; the first one's end does not tear the second down.
  connectAndRead();
  connectAndRead();
  // The first connection, which was dropped, and the two that followed make three.
  ASSERT_TRUE(testing::eventually([&] { return fake_.connections() == 3; }));
  // Gives the end of the replaced connection time to arrive, because a wrong teardown would show
  // only after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  // A command shows that the current connection really carries requests, beyond the reported
  // status.
  vmix_.setLiveMode("2", LiveMode::PROGRAM);
  ASSERT_TRUE(fake_.awaitLine("FUNCTION CutDirect Input=2&Mix=0"));
}

TEST_F(VMixSwitcherTest, RefusedConnectsAndUnsafeInputs) {
  configure();
  EXPECT_THROW(vmix_.setLiveMode("1", LiveMode::PROGRAM), NotConnectedError);
  auto props = std::make_shared<VMixProperties>(*vmix_.properties());
  {
    // Binds a port and releases it again at the end of the block, so that nothing should be
    // listening there when the switcher connects.
    testing::FakeVMixSwitcher gone;
    props->port = gone.port();
  }
  vmix_.setProperties(props);
  EXPECT_THROW(vmix_.connect(), SwitcherIoError);
  EXPECT_EQ(vmix_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_EQ(signals_, 2);

  configure();
  connectAndRead();
  // A request is one line, so a line break inside the input would start a second request, here one
  // that starts a recording. Such inputs, and other control characters like 0x7F, are rejected
  // before anything is sent.
  for (const char* input : {"3\r\nFUNCTION StartRecording", "3\n", "\x7F"}) {
    EXPECT_THROW(vmix_.setLiveMode(input, LiveMode::PROGRAM), std::invalid_argument);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Checks that no part of the rejected inputs reached the fake, not even the text before the line
  // break.
  EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace tavo::switcher::vmix
