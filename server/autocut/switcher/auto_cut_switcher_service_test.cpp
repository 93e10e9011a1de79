/*
 * Checks the translation between auto-cut states and switcher inputs in both directions, and the
 * cut itself, against a simulated switcher. A test registers fake roles, sets their public fields,
 * then asks the bridge for an input, a role or a state. Roles reach the bridge through the
 * registry and their inputs through the device manager, while the picture on air comes from
 * whatever driver the switcher service holds at that moment. An id of -1 in a state stands for any
 * device, and random draws are scripted so that the winner is predictable.
 */
#include "autocut/switcher/auto_cut_switcher_service.h"

#include <gtest/gtest.h>

#include "autocut/statemachine/shots.h"
#include "autocut/statemachine/testing/scripted_random_source.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "autocut/testing/held_switcher_service.h"
#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/testing/refusing_switcher.h"

namespace tavo::autocut {
namespace {

using testing::FakeAudienceRole;
using testing::FakeAudioRole;
using testing::FakePresentationRole;
using testing::FakeSpeakerRole;
using testing::FakeStageRole;

// A connected simulator on programme input "0"; devices get inputs as the test adds them.
class AutoCutSwitcherServiceTest : public ::testing::Test {
 protected:
  // The driver must be in place and connected before a test cuts, since a missing or disconnected
  // driver ends a cut as NOT_CONNECTED. Tests may swap the driver later, because simulator_ keeps
  // its own reference.
  AutoCutSwitcherServiceTest() {
    switcherService_.driver = simulator_;
    simulator_->connect();
  }

  // Creates the device only when the id is new, so a second role on the same id shares the first
  // device and its own input is ignored. The role is tied to the device by id alone and is not
  // installed as a component.
  template <typename Role>
  std::shared_ptr<Role> add(std::int64_t deviceId, std::optional<std::string> input, const std::string& name) {
    if (!devices_.getDevice(deviceId)) devices_.add(deviceId, name, std::move(input));
    auto role = std::make_shared<Role>(name, deviceId);
    registry_.registerRole(role);
    return role;
  }
  std::string programme() const { return simulator_->getLiveInputs(switcher::LiveMode::PROGRAM).front(); }

  runtime::VirtualTimeScheduler timer_;
  testing::FakePresetFilter presetFilter_;
  AutoCutDeviceRegistry registry_{presetFilter_, timer_.clock()};
  testing::FakeDeviceManager devices_;
  std::shared_ptr<switcher::SimulatorSwitcher> simulator_ =
      std::make_shared<switcher::SimulatorSwitcher>(timer_, false);
  testing::HeldSwitcherService switcherService_{devices_};
  testing::ScriptedRandomSource random_;
  // Comes last because it is built from the members above, and so is destroyed before them.
  AutoCutSwitcherService bridge_{{registry_, switcherService_, devices_, random_}};
};

// A speaker or picture-in-picture state carries the microphone's device id, not the camera's.
// SpeakerState 9 finds the mic on device 9, follows its camera list to device 5 and yields "5";
// PIPState 9 goes the same way but yields the camera's pip input "4". No role sits on device 7, so
// that state has no input.
TEST_F(AutoCutSwitcherServiceTest, FindsTheInputOfEachKindOfShot) {
  auto stage = add<FakeStageRole>(1, "1", "stage");
  add<FakeAudienceRole>(2, "2", "audience");
  add<FakePresentationRole>(3, "3", "presentation");
  auto speaker = add<FakeSpeakerRole>(5, "5", "speaker");
  speaker->personDetected = true;
  speaker->pip = true;
  speaker->pipInputName = "4";
  auto audio = add<FakeAudioRole>(9, std::nullopt, "mic");
  audio->cameras = {speaker};

  struct Case {
    StatePtr state;
    std::optional<std::string> input;
  };
  for (const auto& c :
       {Case{StageState::of(1), "1"}, Case{StageState::of(-1), "1"}, Case{AudienceState::make(), "2"},
        Case{PresentationState::make(), "3"}, Case{SpeakerState::of(9), "5"}, Case{SpeakerState::of(-1), "5"},
        Case{PIPState::of(9), "4"}, Case{PIPState::of(-1), "4"}, Case{SpeakerState::of(7), std::nullopt}}) {
    SCOPED_TRACE(c.state->toString());
    EXPECT_EQ(bridge_.getSwitcherInputFromState(*c.state), c.input);
  }
  EXPECT_TRUE(random_.takeDraws().empty());  // one role each: nothing drawn

  // Being named by id does not help a disabled role: device 1 still has input "1", yet the shot
  // finds nothing.
  stage->enabled = false;
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(1)), std::nullopt);
}

TEST_F(AutoCutSwitcherServiceTest, WarnsWithTheCandidatesWhenNoRoleCanShowAShot) {
  devices::testing::LogCapture log;
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*SpeakerState::of(7)), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"There was no suitable component to cut to for AutoCut state "
                                                  "SpeakerState[7]. All registered components: []"});
  // A stage role cannot serve an audience shot, and the list in the warning stays empty even
  // though this role is registered.
  add<FakeStageRole>(1, "", "blank stage");
  log.clear();
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*AudienceState::make()), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"There was no suitable component to cut to for AutoCut state "
                                                  "AudienceState[]. All registered components: []"});
}

// At first device 5 has both input and person, device 6 lacks the person and device 7's input is
// blank, so "5" wins; after the swap only device 6 meets both conditions. No microphone is
// registered, so a speaker state with -1 does not depend on one.
TEST_F(AutoCutSwitcherServiceTest, AnySpeakerNeedsAnInputAndAPersonInView) {
  auto seen = add<FakeSpeakerRole>(5, "5", "seen");
  auto empty = add<FakeSpeakerRole>(6, "6", "empty");
  auto blank = add<FakeSpeakerRole>(7, " ", "blank");
  seen->personDetected = true;
  blank->personDetected = true;
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*SpeakerState::of(-1)), "5");
  seen->personDetected = false;
  empty->personDetected = true;
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*SpeakerState::of(-1)), "6");
}

// Device 5 has no input of its own, which rules out speaker shots, while the pip shot uses the
// role's separate pip input.
TEST_F(AutoCutSwitcherServiceTest, PictureInPictureNeedsOnlyAPipInput) {
  auto speaker = add<FakeSpeakerRole>(5, std::nullopt, "speaker");
  speaker->pip = true;
  speaker->pipInputName = "4";
  auto audio = add<FakeAudioRole>(9, std::nullopt, "mic");
  audio->cameras = {speaker};
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*PIPState::of(9)), "4");
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*SpeakerState::of(9)), std::nullopt);
  EXPECT_TRUE(bridge_.hasDeviceWithDefinedSwitcherInput(*PIPState::of(-1)));
  EXPECT_FALSE(bridge_.hasDeviceWithDefinedSwitcherInput(*SpeakerState::of(-1)));
  // pipInputName is still "4" here, so the flag alone is enough to rule the shot out.
  speaker->pip = false;
  EXPECT_FALSE(bridge_.hasDeviceWithDefinedSwitcherInput(*PIPState::of(-1)));
}

// Device 5 has input "5" throughout; only the applied stage camera state turns its speaker role
// into a candidate for StageState 5.
TEST_F(AutoCutSwitcherServiceTest, AStageShotOfADeviceTakesItsSpeakerCameraOnlyAtAStagePreset) {
  auto speaker = add<FakeSpeakerRole>(5, "5", "speaker camera");
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(5)), std::nullopt);
  speaker->stageCam = StageCam{5, StageCamState::APPLIED};
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(5)), "5");
  // Any stage camera means the stage roles only.
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(-1)), std::nullopt);
}

TEST_F(AutoCutSwitcherServiceTest, AStageRoleOnABlankInputIsNoInput) {
  add<FakeStageRole>(1, "", "blank stage");
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(1)), std::nullopt);
}

TEST_F(AutoCutSwitcherServiceTest, APreselectedRoleIsTheOneCutToWhileItStaysAvailable) {
  add<FakeStageRole>(1, "1", "stage 1");
  auto second = add<FakeStageRole>(6, "6", "stage 6");
  add<FakeStageRole>(7, "7", "stage 7");
  // The scripted 1 is an index from zero among three candidates, so it picks the second role, on
  // device 6.
  random_.ints({1});
  EXPECT_EQ(bridge_.previewSelectedComponent(*StageState::of(-1)), second);
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(-1)), "6");  // no second draw
  EXPECT_EQ(random_.takeDraws(), std::vector<std::string>{"int 3"});

  // The preview draws index 1 of three and picks device 6 again. Once that role is disabled,
  // devices 1 and 7 remain, and the second draw, index 0 of two, picks device 1.
  random_.ints({1, 0});
  bridge_.previewSelectedComponent(*StageState::of(-1));
  second->enabled = false;
  EXPECT_EQ(bridge_.getSwitcherInputFromState(*StageState::of(-1)), "1");  // discarded, drawn afresh
  EXPECT_EQ(random_.takeDraws(), (std::vector<std::string>{"int 3", "int 2"}));
}

// ON_PROGRAMME covers both a cut that was made and one that was not needed; only the log line
// tells them apart.
TEST_F(AutoCutSwitcherServiceTest, CutsOnlyAConnectedSwitcherAndOnlyToANewInput) {
  using Outcome = AutoCutSwitcherService::CutOutcome;
  {
    devices::testing::LogCapture log;
    EXPECT_EQ(bridge_.cutToSwitcherInput("0"), Outcome::ON_PROGRAMME);  // already on programme
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(bridge_.cutToSwitcherInput("3"), Outcome::ON_PROGRAMME);
    EXPECT_EQ(programme(), "3");
    EXPECT_EQ(log.matching("Switching to input"), std::vector<std::string>{"Switching to input 3"});
  }
  simulator_->disconnect();
  devices::testing::LogCapture log;
  EXPECT_EQ(bridge_.cutToSwitcherInput("5"), Outcome::NOT_CONNECTED);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"AutoCut cannot switch - Switcher not connected!"});
  switcherService_.driver = nullptr;
  EXPECT_EQ(bridge_.cutToSwitcherInput("5"), Outcome::NOT_CONNECTED);

  // A mixer that refuses the cut: nothing reached programme, so the cut is not taken as done.
  auto refusing = std::make_shared<switcher::testing::RefusingSwitcher>(timer_);
  // An unconnected driver would stop the cut at NOT_CONNECTED before the refusal is reached.
  refusing->connect();
  switcherService_.driver = refusing;
  log.clear();
  EXPECT_EQ(bridge_.cutToSwitcherInput("5"), Outcome::REFUSED);
  EXPECT_EQ(log.matching("could not switch"),
            std::vector<std::string>{"AutoCut could not switch to input 5: no scene 5"});
}

TEST_F(AutoCutSwitcherServiceTest, MapsProgrammeInputsBackToShots) {
  add<FakeStageRole>(1, "1", "stage");
  add<FakeAudienceRole>(2, "2", "audience");
  add<FakePresentationRole>(3, "3", "presentation");
  auto speaker = add<FakeSpeakerRole>(5, "5", "speaker");
  // pip stays false here, yet input "4" still maps to a picture-in-picture state: the way back
  // goes by the input name.
  speaker->pipInputName = "4";
  auto audio = add<FakeAudioRole>(9, "9", "mic");
  audio->cameras = {speaker};
  // Device 9 now carries a microphone and a camera, and its input "9" is still expected to give no
  // state.
  add<FakeSpeakerRole>(9, "9", "speaker behind the mic");  // registered after the microphone
  auto stageCam = add<FakeSpeakerRole>(6, "6", "stage camera");
  stageCam->stageCam = StageCam{6, StageCamState::APPLIED};

  struct Case {
    std::optional<std::string> input;
    StatePtr state;
  };
  for (const auto& c :
       {Case{"1", StageState::of(1)}, Case{"2", AudienceState::make()}, Case{"3", PresentationState::make()},
        Case{"5", SpeakerState::of(9)}, Case{"4", PIPState::of(9)}, Case{"6", StageState::of(6)}, Case{"9", nullptr},
        Case{"7", nullptr}, Case{"", nullptr}, Case{" ", nullptr}, Case{std::nullopt, nullptr}}) {
    SCOPED_TRACE(c.input.value_or("(none)"));
    EXPECT_TRUE(sameState(bridge_.getStateFromSwitcherInput(c.input), c.state));
  }
  // A speaker camera no microphone lists speaks for any speaker.
  audio->cameras.clear();
  EXPECT_TRUE(sameState(bridge_.getStateFromSwitcherInput(std::string("5")), SpeakerState::of(-1)));

  // With no argument the input is read from the programme, so the simulator is moved to "3" first.
  simulator_->setLiveMode("3", switcher::LiveMode::PROGRAM);
  EXPECT_TRUE(sameState(bridge_.getStateFromSwitcherInput(), PresentationState::make()));
  switcherService_.driver = nullptr;
  EXPECT_EQ(bridge_.getStateFromSwitcherInput(), nullptr);
}

// The simulator starts on input "0", so device 1 is live and device 5 is not. When the person
// leaves device 1, its role no longer fits an any-speaker state, and the person seen by the camera
// off air does not count.
TEST_F(AutoCutSwitcherServiceTest, FindsTheRoleOnAirAndAsksLiveSpeakerCamerasForPersons) {
  auto first = add<FakeSpeakerRole>(1, "0", "on air");
  auto second = add<FakeSpeakerRole>(5, "5", "off air");
  first->personDetected = true;
  second->personDetected = true;
  EXPECT_EQ(bridge_.getLiveComponentFromState(*SpeakerState::of(-1)), first);
  EXPECT_TRUE(bridge_.isAnyLiveSpeakerDeviceDetectingAnyPerson());
  first->personDetected = false;
  EXPECT_EQ(bridge_.getLiveComponentFromState(*SpeakerState::of(-1)), nullptr);
  EXPECT_FALSE(bridge_.isAnyLiveSpeakerDeviceDetectingAnyPerson());
}

// A blank input and a disabled role each make a kind unusable. Enabling the presentation role
// changes the answer at the next call, so the result must not be cached.
TEST_F(AutoCutSwitcherServiceTest, TellsWhichShotKindsHaveAUsableInput) {
  add<FakeStageRole>(1, "1", "stage");
  auto audience = add<FakeAudienceRole>(2, " ", "audience");
  auto presentation = add<FakePresentationRole>(3, "3", "presentation");
  presentation->enabled = false;
  EXPECT_TRUE(bridge_.hasDeviceWithDefinedSwitcherInput(*StageState::of(-1)));
  EXPECT_FALSE(bridge_.hasDeviceWithDefinedSwitcherInput(*AudienceState::make()));
  EXPECT_FALSE(bridge_.hasDeviceWithDefinedSwitcherInput(*PresentationState::make()));
  presentation->enabled = true;
  EXPECT_TRUE(bridge_.hasDeviceWithDefinedSwitcherInput(*PresentationState::make()));
}

}  // namespace
}  // namespace tavo::autocut
