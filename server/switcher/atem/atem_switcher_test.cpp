/*
 * Tests the driver in two ways: with scripted events that need no companion, and through a fake
 * companion whose answers come back over the pipes. The fixture counts update signals, so the
 * tests check how often subscribers are told as well as what the getters return. Answers arrive on
 * another thread, so companion tests wait for a state or a number of recorded lines before they
 * compare.
 */
#include "switcher/atem/atem_switcher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/atem/testing/companion_fixture.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher {
namespace {

using atem::testing::Lines;
using Strings = std::vector<std::string>;

class AtemSwitcherTest : public atem::testing::CompanionFixture {
 protected:
  void SetUp() override {
    // The locator supplies the fake's path, so the launch mode and the "/" folder have no say in
    // which program starts.
    atem_ = std::make_shared<AtemSwitcher>(scheduler_, true, "/", io_, [this] { return location(); });
    subscription_ = atem_->getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }
  void TearDown() override { atem_->shutdown(); }

  // Edits a copy, so the address and other settings stay and holders of the old record see no
  // change.
  void withProperties(std::int32_t meIndex, std::vector<PiPConfig> pips) {
    auto properties = std::make_shared<AtemProperties>(*atem_->properties());
    properties->meIndex = meIndex;
    properties->pipConfigList = std::move(pips);
    atem_->setProperties(properties);
  }
  // Connected to the fake, with its inputs, model and tally in place.
  void connectToFake() {
    atem_->connect();
    // Four known inputs are the fake's three sources and the pseudo-input of its one keyer. The
    // tally is a separate answer and is awaited on its own.
    awaitTrue([&] { return atem_->getModelInfo().keyerCount == 1 && atem_->getKnownInputs().size() == 4; });
    awaitTrue([&] { return !atem_->getLiveInputs(LiveMode::PREVIEW).empty(); });
  }
  void event(const atem::AtemEvent& event) { atem_->handleSwitcherEvent(event); }
  // Reads and resets in one step, so a signal that comes in between is not lost.
  int takeSignals() { return signals_.exchange(0); }

  // Members are destroyed in reverse order: the subscription goes first, while the counter it
  // increments still exists, and the scheduler outlives the driver that refers to it.
  runtime::VirtualTimeScheduler scheduler_;
  std::shared_ptr<AtemSwitcher> atem_;
  std::atomic<int> signals_{0};
  runtime::Subscription subscription_;
};

TEST_F(AtemSwitcherTest, FreshDriverKnowsNothing) {
  EXPECT_EQ(atem_->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(atem_->getKnownInputs().empty());
  EXPECT_TRUE(atem_->getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_EQ(atem_->getModelInfo(), (ModelInfo{"", -1}));
  EXPECT_EQ(atem_->getRecordingState(), SwitcherRecordingState::UNKNOWN);
  EXPECT_EQ(atem_->properties()->toJson().dump(), R"({"ip":"","meIndex":0,"pipConfigList":[]})");
  EXPECT_THROW(atem_->setLiveMode("1", LiveMode::PROGRAM), NotConnectedError);
  // The capture starts just before the call, so an empty log shows that disconnecting an
  // unconnected driver returns before it logs.
  devices::testing::LogCapture log;
  atem_->disconnect();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AtemSwitcherTest, ScriptedEventsShapeThePicture) {
  withProperties(1, {});
  event(atem::TallyEvent{LiveMode::PROGRAM, 0, {3}});  // another M/E
  EXPECT_EQ(takeSignals(), 0);
  event(atem::TallyEvent{LiveMode::PROGRAM, 1, {3, 4}});
  event(atem::TallyEvent{LiveMode::PROGRAM, 1, {3, 4}});
  // The event of block 0 and the repeat leave one signal out of three tallies.
  EXPECT_EQ(takeSignals(), 1);
  event(atem::TallyEvent{LiveMode::PROGRAM, 1, {4, 3}});
  EXPECT_EQ(atem_->getLiveInputs(LiveMode::PROGRAM), (Strings{"4", "3"}));

  event(atem::ModelInfoEvent{"ATEM 2 M/E", 4});
  EXPECT_EQ(atem_->properties()->pipConfigList, (std::vector<PiPConfig>{{0, -1}, {1, -1}, {2, -1}, {3, -1}}));
  event(atem::ModelInfoEvent{"ATEM 2 M/E", 2});
  EXPECT_EQ(atem_->properties()->pipConfigList, (std::vector<PiPConfig>{{0, -1}, {1, -1}}));
  // Three signals: the reordered tally, whose signal was not taken above, and the two model
  // events.
  EXPECT_EQ(takeSignals(), 3);
  auto known = atem_->getKnownInputs();
  // No inputs were reported, so the two entries are the keyers of the smaller model.
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[1], (SwitcherInput{"K1", "Keyer 2", InputType::UPSTREAM_KEY}));

  event(atem::KeyOnAirEvent{1, 1, true});  // first report: recorded, no signal
  EXPECT_EQ(takeSignals(), 0);
  EXPECT_EQ(atem_->getLiveInputs(LiveMode::PROGRAM), Strings{"K1"});
  event(atem::KeyOnAirEvent{1, 0, false});  // another M/E
  event(atem::KeyOnAirEvent{1, 1, false});
  // Only the second event counts, as the driver is set to block 1.
  EXPECT_EQ(takeSignals(), 1);
  EXPECT_EQ(atem_->getLiveInputs(LiveMode::PROGRAM), (Strings{"4", "3"}));

  event(atem::ConnectionEvent{ConnectionStatus::RECONNECT});
  event(atem::ConnectionEvent{ConnectionStatus::RECONNECT});
  EXPECT_EQ(takeSignals(), 1);
  event(atem::ConnectionEvent{ConnectionStatus::DISCONNECTED});
  EXPECT_TRUE(atem_->getLiveInputs(LiveMode::PROGRAM).empty());
  event(atem::RecordingEvent{SwitcherRecordingState::RECORDING});
  event(atem::RecordingEvent{SwitcherRecordingState::RECORDING});
  // One signal for the disconnect and one for the first recording event; the repeat adds none.
  EXPECT_EQ(takeSignals(), 2);
}

TEST_F(AtemSwitcherTest, ConnectsThroughTheCompanionAndCutsProgramme) {
  auto properties = std::make_shared<AtemProperties>();
  properties->ip = "192.168.10.240";
  atem_->setProperties(properties);
  connectToFake();
  EXPECT_EQ(atem_->getConnectionStatus(), ConnectionStatus::CONNECTED);
  EXPECT_EQ(atem_->getLiveInputs(LiveMode::PROGRAM), Strings{"1"});
  EXPECT_EQ(atem_->getKnownInputs().back(), (SwitcherInput{"K0", "Keyer 1", InputType::UPSTREAM_KEY}));
  atem_->setLiveMode("3", LiveMode::PROGRAM);
  // The new programme shows up only once the fake has answered the cut, so by then its command is
  // in the record as well.
  awaitTrue([&] { return atem_->getLiveInputs(LiveMode::PROGRAM) == Strings{"3"}; });
  EXPECT_EQ(record(), (Lines{"connect 192.168.10.240", "updateState", "getAvailableInputs", "getModelInfo",
                             "changeProgramInput 3 0"}));
  // Neither text starts with a capital K, so both are parsed as numbers and fail before a cut is
  // sent.
  EXPECT_THROW(atem_->setLiveMode("cam", LiveMode::PROGRAM), std::invalid_argument);
  EXPECT_THROW(atem_->setLiveMode("k1", LiveMode::PREVIEW), std::invalid_argument);

  atem_->disconnect();
  EXPECT_EQ(atem_->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(atem_->getKnownInputs().size() == 1);  // keyer pseudo-inputs outlive the input list
}

TEST_F(AtemSwitcherTest, KeyerInputsPutTheirBackgroundOnProgramme) {
  connectToFake();
  withProperties(0, {{0, 5}});
  // The fake has answered the start-up requests by now, so the lines after this count belong to
  // the cuts below.
  auto before = record().size();
  atem_->setLiveMode("K0", LiveMode::PROGRAM);
  atem_->setLiveMode("K0", LiveMode::PREVIEW);
  // Keyer 0 has background 5 and so counts as configured, which is why this preview cut first
  // writes another line to take it off.
  atem_->setLiveMode("2", LiveMode::PREVIEW);
  devices::testing::LogCapture log;
  EXPECT_THROW(atem_->setLiveMode("K7", LiveMode::PROGRAM), std::invalid_argument);  // logged, and the caller told
  EXPECT_TRUE(log.contains("Failed to change PROGRAM input to K7: Invalid keyer index: 7"));
  // Three accepted cuts of two lines each make six; the refused "K7" writes nothing.
  awaitRecord(before + 6);
  auto all = record();
  Lines sent(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(sent,
            (Lines{"changeProgramInput 5 0", "setUpstreamKeyerOnAir 0 0 true", "changeProgramInput 5 0",
                   "setUpstreamKeyerOnAir 0 0 false", "setUpstreamKeyerOnAir 0 0 false", "changePreviewInput 2 0"}));
}

TEST_F(AtemSwitcherTest, ACompanionThatDiesDisconnectsOnceAndTheNextConnectWorks) {
  ::setenv("FAKE_ATEM_MODE", "die-once", 1);
  atem_->connect();
  // DISCONNECTED is also the state before the first event, so the status alone would pass at once.
  // The recorded line and two signals show that the companion really came and went.
  awaitTrue([&] {
    return record().size() >= 1 && atem_->getConnectionStatus() == ConnectionStatus::DISCONNECTED && signals_ >= 2;
  });
  EXPECT_TRUE(atem_->getKnownInputs().empty());
  takeSignals();
  // The mode is still set, but the fake dies only once, so this connect needs no clean-up by the
  // caller.
  connectToFake();
  EXPECT_EQ(atem_->getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// A companion that stops reading while the cut takes the PiP keyers off: the write that times out is the cut's
// failure, not the closed input that the cut's later writes find.
TEST_F(AtemSwitcherTest, AKeyerWriteThatTimesOutFailsTheCutWithItsOwnReason) {
  ::setenv("FAKE_ATEM_MODE", "deaf-after-model", 1);
  connectToFake();
  // More keyer lines than a pipe holds, so one of them finds it full.
  withProperties(0, std::vector<PiPConfig>(8192, PiPConfig{0, 1}));
  devices::testing::LogCapture log;
  try {
    atem_->setLiveMode("3", LiveMode::PROGRAM);
    ADD_FAILURE() << "the cut was taken";
  } catch (const SwitcherIoError& error) {
    EXPECT_STREQ(error.what(), "The ATEM companion took no command within 2000 ms");
  }
  EXPECT_TRUE(log.contains("Failed to change PROGRAM input to 3: The ATEM companion took no command within 2000 ms"));
  // This text would appear if the loop had gone on to the next keyer after the timeout, so its
  // absence shows that the first failure ended the cut.
  EXPECT_FALSE(log.contains("ATEM not initialized"));
}

TEST_F(AtemSwitcherTest, ASingleInputSwitcherListsItsInput) {
  ::setenv("FAKE_ATEM_MODE", "one-input", 1);
  atem_->connect();
  // Two entries: the single source and the keyer's pseudo-input.
  awaitTrue([&] { return atem_->getKnownInputs().size() == 2; });
  EXPECT_EQ(atem_->getKnownInputs().front(), (SwitcherInput{"1", "Camera 1"}));
}

TEST_F(AtemSwitcherTest, AnAddressWithALineBreakStartsNothing) {
  auto properties = std::make_shared<AtemProperties>();
  // Written out unchecked, this address would become two commands, the second of which starts a
  // recording.
  properties->ip = "10.0.0.1\nsetRecording true";
  atem_->setProperties(properties);
  EXPECT_THROW(atem_->connect(), std::invalid_argument);
  // The address is refused before a controller is built, so the fake never ran and recorded
  // nothing.
  EXPECT_TRUE(record().empty());
}

}  // namespace
}  // namespace tavo::switcher
