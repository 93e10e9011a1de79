/*
 * Runs the scheduler against a real preset store and fakes for devices, preset execution, live
 * cameras, time and chance. Each test sets what the fakes report, makes a scheduling pass or asks
 * for a score, then checks the executed presets, the random draws taken and the log lines. The
 * fixture's roles, clock and preset service stay shared with the scheduler, so a test changes its
 * surroundings between calls without rebuilding it. Executions pile up over a test, which is why
 * tests with several cases compare counts or depend on the order of their cases.
 */
#include "autocut/scheduler/shot_scheduler.h"

#include <gtest/gtest.h>

#include "autocut/statemachine/shots.h"
#include "autocut/statemachine/testing/scripted_random_source.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "devices/testing/log_capture.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "startup/testing/database_fixture.h"

namespace tavo::autocut {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioRole;
using testing::FakeSpeakerRole;
using testing::FakeStageRole;
using Policy = AutoCutStageSchedulingPolicy;

// The programme's devices as the test sets them.
class LiveDevicesSwitcher final : public switcher::SwitcherService {
 public:
  // Handed out as it stands on the next query, so a change reaches the screen time only once the
  // scheduler observes again.
  std::vector<std::int64_t> live;
  void init(switcher::SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override {}
  bool isConnected() const override { return true; }
  void disconnect() override {}
  std::vector<std::int64_t> getLiveDeviceIds() override { return live; }
};

// Stands for the active project by its id alone. It offers no stored settings and refuses to store
// any, so the outcomes rest on the device roles and the preset store.
class FixedProject final : public AutoCutProject {
 public:
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> activeProjectId() const override { return id; }
  std::optional<db::AutoCutDBO> readAutoCut() override { return std::nullopt; }
  bool storeAutoCut(const db::AutoCutDBO&) override { return false; }
};

// The device ids in the move commands are what tie a preset to its cameras: switching a camera's
// role off rules out the presets that move it. The result has no id until it is stored with a
// project.
db::PresetEntity presetFor(const std::string& name, std::vector<std::int64_t> deviceIds) {
  db::PresetEntity preset(name);
  for (auto id : deviceIds) preset.addCommand(db::MoveCameraToPositionPresetCommand{id, 0.0, 0.0, 1.0});
  return preset;
}

// Someone who talks. With `available` false no camera shows them, so a pass has to look for a
// preset; with true the pass only records them as the active speaker.
Speaker speaking(std::int64_t audioDeviceId, bool available = false) {
  return {audioDeviceId, true, available, false, false};
}

// Audio devices 1 (A) and 2 (B); speaker cameras 10 and 11; presets "A wide" (camera 10), "A close" (camera 11),
// "Both" (camera 10) and "Stage" (camera 11), stored in one project.
class ShotSchedulerTest : public core::testing::DatabaseTest {
 protected:
  void SetUp() override {
    auto project = storeProject(
        "Show", {},
        {presetFor("A wide", {10}), presetFor("A close", {11}), presetFor("Both", {10}), presetFor("Stage", {11})});
    // Ids exist only after storing, so the project, the name lookup and the roles below have to be
    // filled in this order.
    project_.id = project.getId();
    for (const auto& preset : project.getPresets()) ids_[preset.getName()] = *preset.getId();
    // This preset is in the store but outside the active project, so its id must be treated like a
    // missing one.
    other_ = storeProject("Other", {}, {presetFor("Elsewhere", {10})}).getPresets().front().getId().value();

    // "Both" is listed by the two audio roles, which is what earns it the multi-shot factor of
    // 1.3; the other two belong to A alone.
    audioA_->presets = {id("A wide"), id("A close"), id("Both")};
    audioB_->presets = {id("Both")};
    cam11_->stagePresets = {id("Stage")};
    deviceManager_.add(1, "Mic A", "1", audioA_);
    deviceManager_.add(2, "Mic B", "2", audioB_);
    deviceManager_.add(10, "Cam 10", "10", cam10_);
    deviceManager_.add(11, "Cam 11", "11", cam11_);
    // Starting at 100 s lets a test date a preset back and stay above zero: 2 s earlier is still
    // 98 s.
    clock_.advanceTo(100'000'000'000);
  }

  std::int64_t id(const std::string& name) { return ids_.at(name); }
  // Ids in execution order since the start of the test; nothing clears them between the cases of a
  // loop.
  std::vector<std::int64_t> executed() {
    std::vector<std::int64_t> presetIds;
    for (const auto& execution : presetService_.executions()) presetIds.push_back(execution.presetId);
    return presetIds;
  }
  // The supplier returns the same `next` however often it is asked. The defaults make a pass that
  // concerns speakers only.
  void update(const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams = {},
              Policy policy = Policy::ON_DEMAND, StatePtr next = nullptr) {
    scheduler_.update(
        speakers, stageCams, [next] { return next; }, policy);
  }

  runtime::VirtualTimeScheduler clock_;
  testing::FakeDeviceManager deviceManager_;
  presets::testing::FakePresetService presetService_;
  FixedProject project_;
  LiveDevicesSwitcher liveSwitcher_;
  testing::ScriptedRandomSource random_;
  // The fixture keeps its own pointers to the roles given to the device manager, so changing
  // `presets`, `stagePresets` or `enabled` in a test shows at the scheduler's next lookup.
  std::shared_ptr<FakeAudioRole> audioA_ = std::make_shared<FakeAudioRole>("audio A", 1);
  std::shared_ptr<FakeAudioRole> audioB_ = std::make_shared<FakeAudioRole>("audio B", 2);
  std::shared_ptr<FakeSpeakerRole> cam10_ = std::make_shared<FakeSpeakerRole>("speaker 10", 10);
  std::shared_ptr<FakeSpeakerRole> cam11_ = std::make_shared<FakeSpeakerRole>("speaker 11", 11);
  std::map<std::string, std::int64_t> ids_;
  std::int64_t other_ = 0;
  // Must stay the last member: it holds references to the ones above, so it has to be built after
  // them and destroyed before them. It is built before SetUp runs, when the fakes are still empty.
  ShotScheduler scheduler_{{.devices = deviceManager_,
                            .presets = presetService_,
                            .presetRepository = presets_,
                            .project = project_,
                            .stopwatch = clock_.clock(),
                            .switcher = liveSwitcher_,
                            .random = random_}};
};

// The score is an underexposure weight times the factors that apply. Unseen, "A wide" gets 10 x
// 1.6 = 16 for the current speaker A, and "Both" gets 10 x 1.3 x 1.4 x 1.6 = 29.12. "Stage" is in
// no speaker's list and keeps the bare 10.
TEST_F(ShotSchedulerTest, ScoresPresetsByScreenTimeShotCountAndSpeakers) {
  update({speaking(2, true)});
  update({speaking(1, true)});  // previous B, current A
  ASSERT_EQ(scheduler_.previousActiveSpeakerId(), 2);
  const auto map = scheduler_.collectAudioDeviceIdsByPresetId();

  struct Case {
    const char* preset;
    std::chrono::seconds onAir;
    double weight;
  };
  // Screen time lowers the weight in a straight line from 10 to 1 over 60 s: after 30 s it is 5.5,
  // and 5.5 x 1.6 = 8.8. From 60 s on it stays at 1, so 90 s gives the same 1.6.
  for (const Case& c : {Case{"A wide", 0s, 16.0}, Case{"Both", 0s, 29.12}, Case{"A wide", 30s, 8.8},
                        Case{"A wide", 60s, 1.6}, Case{"A wide", 90s, 1.6}, Case{"Stage", 0s, 10.0}}) {
    SCOPED_TRACE(std::string(c.preset) + " " + std::to_string(c.onAir.count()) + " s");
    presetService_.hold(10, id(c.preset));
    liveSwitcher_.live = {10};
    // Starts the on-air stretch before the clock moves. No second observation comes before the
    // scoring, so the stretch still running has to count up to the time passed in.
    scheduler_.observeLiveShots();
    clock_.advanceBy(c.onAir);
    EXPECT_NEAR(scheduler_.calculatePresetScore(id(c.preset), 1, map, clock_.nanoTime()), c.weight, 1e-9);
    // Taking the camera off and observing closes the stretch; otherwise the 400 s below would
    // count as screen time too.
    liveSwitcher_.live = {};
    scheduler_.observeLiveShots();
    clock_.advanceBy(400s);  // out of the window before the next case
  }
}

// The previous speaker changes only when another one takes over. Silence in the last step keeps
// both values, so a pause in speech does not lose who spoke before.
TEST_F(ShotSchedulerTest, FollowsTheActiveSpeakerAndForgetsItOnReset) {
  struct Step {
    std::vector<Speaker> speakers;
    std::optional<std::int64_t> previous;
    std::optional<std::int64_t> current;
  };
  const Speaker quiet{1, false, true, false, false};
  for (const auto& step : {Step{{speaking(1, true)}, std::nullopt, 1}, Step{{speaking(2, true)}, 1, 2},
                           Step{{speaking(1, true)}, 2, 1}, Step{{quiet}, 2, 1}}) {
    update(step.speakers);
    EXPECT_EQ(scheduler_.previousActiveSpeakerId(), step.previous);
    EXPECT_EQ(scheduler_.currentActiveSpeakerId(), step.current);
  }
  scheduler_.reset();
  EXPECT_EQ(scheduler_.currentActiveSpeakerId(), std::nullopt);
  update({speaking(2, true)});
  EXPECT_EQ(scheduler_.previousActiveSpeakerId(), std::nullopt);
  // Without a previous speaker "Both" loses its factor 1.4.
  auto map = scheduler_.collectAudioDeviceIdsByPresetId();
  // 10 x 1.3 x 1.6 = 20.8: the current speaker is now B, who lists "Both" as well.
  EXPECT_NEAR(scheduler_.calculatePresetScore(id("Both"), 1, map, clock_.nanoTime()), 20.8, 1e-9);
  EXPECT_TRUE(executed().empty());  // available speakers need nothing
}

// B lists a single preset, so there is nothing to weigh. No random value is scripted, and the
// empty draw list shows that none was asked for.
TEST_F(ShotSchedulerTest, ExecutesTheOnlyUsablePresetWithoutScoring) {
  devices::testing::LogCapture log;
  update({speaking(2)});
  EXPECT_EQ(executed(), std::vector<std::int64_t>{id("Both")});
  EXPECT_TRUE(log.contains("Scheduling for device 2: one available preset: Both"));
  EXPECT_TRUE(log.contains("Scheduling for device 2: feedback: [PresetFeedback[successful=true, message=Done]]"));
  EXPECT_TRUE(random_.takeDraws().empty());
}

TEST_F(ShotSchedulerTest, DrawsAmongSeveralPresetsByWeight) {
  devices::testing::LogCapture log;
  // The draw lands at 0.5 x 52.8 = 26.4. The first preset covers 0 to 16 and the second 16 to 32,
  // so "A close" wins although "Both" weighs more.
  random_.floats({0.5f});  // weights 16, 16, 20.8: half of 52.8 falls into the second
  update({speaking(1)});
  EXPECT_EQ(executed(), std::vector<std::int64_t>{id("A close")});
  EXPECT_TRUE(log.contains("Scheduling for device 1: Choosing from 3 available presets"));
  EXPECT_TRUE(log.contains("Scheduling for device 1: chose preset: A close"));
  EXPECT_EQ(random_.takeDraws(), std::vector<std::string>{"double"});
}

// The cooldown's end is exclusive: at 1.9 s the unfinished move still blocks the speaker, at
// exactly 2 s it no longer does. The blocked case has to come first, because executions are not
// cleared and a later check for none would fail.
TEST_F(ShotSchedulerTest, ACameraStillMovingToACandidateBlocksTheSpeakerForTwoSeconds) {
  struct Case {
    std::chrono::milliseconds since;
    bool executes;
  };
  for (const auto& c : {Case{1900ms, false}, Case{2000ms, true}}) {
    SCOPED_TRACE(c.since.count());
    devices::testing::LogCapture log;
    auto moving =
        presetService_.hold(10, id("A wide"), true, clock_.nanoTime() - std::chrono::nanoseconds(c.since).count());
    moving->setApplied(db::MoveCameraToPositionPresetCommand{10, 0.0, 0.0, 1.0}, false);
    // Scripted only where a draw is due; 0 picks the first candidate.
    if (c.executes) random_.floats({0.0f});
    update({speaking(1)});
    EXPECT_EQ(!executed().empty(), c.executes);
    EXPECT_EQ(log.contains("Scheduling for device 1: a preset was recently applied"), !c.executes);
  }
}

// The three reasons are checked one after another: a preset of another project, a camera whose
// speaker role is off, and a preset service that blocks. The presets that remain keep the order of
// the input.
TEST_F(ShotSchedulerTest, LeavesOutMissingBlockedAndDisabledCameraPresets) {
  EXPECT_EQ(scheduler_.filterAvailablePresets({id("A wide"), other_, id("A close")}),
            (std::vector<std::int64_t>{id("A wide"), id("A close")}));
  cam11_->enabled = false;  // "A close" and "Stage" move camera 11
  EXPECT_EQ(scheduler_.filterAvailablePresets({id("A wide"), id("A close"), id("Both"), id("Stage")}),
            (std::vector<std::int64_t>{id("A wide"), id("Both")}));
  presetService_.blocked = true;
  EXPECT_TRUE(scheduler_.filterAvailablePresets({id("A wide")}).empty());
}

TEST_F(ShotSchedulerTest, LogsWhySpeakersCannotBeScheduled) {
  // B now has a preset list, but its one entry lies outside the active project. That separates "no
  // available presets" from "no presets defined".
  audioB_->presets = {other_};
  struct Case {
    std::int64_t audioDeviceId;
    std::vector<std::string> lines;
  };
  // A failed lookup logs its own cause and yields an empty list, which then logs the second line;
  // hence two lines for 99, an unknown device, and for 10, a camera without an audio role.
  for (const auto& c : {Case{99,
                             {"Could not schedule shot for device 99: device not found",
                              "Could not schedule shot for device 99: no presets defined"}},
                        Case{10,
                             {"Could not schedule shot for device 10: audio component not installed",
                              "Could not schedule shot for device 10: no presets defined"}},
                        Case{2, {"Scheduling for device 2: no available presets"}}}) {
    SCOPED_TRACE(c.audioDeviceId);
    devices::testing::LogCapture log;
    update({speaking(c.audioDeviceId)});
    EXPECT_EQ(log.lines(), c.lines);
  }
  EXPECT_TRUE(executed().empty());
}

// One ready stage camera is enough to do nothing, even when it comes after a free one, so the
// whole list has to be looked at first. On demand, a move also needs a stage state to come next;
// preemptive scheduling moves without one. With no cameras at all, only the preemptive pass
// reports the lack.
TEST_F(ShotSchedulerTest, MovesAFreeStageCameraOnlyWhenNoStageShotIsReady) {
  const StageCam free11{11, StageCamState::FREE};
  struct Case {
    const char* name;
    std::vector<StageCam> cams;
    Policy policy;
    StatePtr next;
    bool moves;
    std::vector<std::string> lines;
  };
  const std::string noFree = "Stage cam scheduling required but no free stage cams found";
  for (const auto& c : {
           Case{"ready after a free one",
                {free11, {10, StageCamState::APPLIED}},
                Policy::PREEMPTIVE,
                nullptr,
                false,
                {}},
           Case{"on demand, speaker next",
                {{10, StageCamState::BLOCKED}, free11},
                Policy::ON_DEMAND,
                SpeakerState::of(1),
                false,
                {}},
           Case{"on demand, stage next",
                {{10, StageCamState::BLOCKED}, free11},
                Policy::ON_DEMAND,
                StageState::of(-1),
                true,
                {}},
           Case{"preemptive", {{10, StageCamState::BLOCKED}, free11}, Policy::PREEMPTIVE, nullptr, true, {}},
           Case{"none, preemptive", {}, Policy::PREEMPTIVE, nullptr, false, {noFree}},
           Case{"none, on demand", {}, Policy::ON_DEMAND, StageState::of(-1), false, {}},
       }) {
    SCOPED_TRACE(c.name);
    // Earlier cases have already executed presets, so only the growth in this pass counts.
    const auto before = executed().size();
    devices::testing::LogCapture log;
    if (c.moves) random_.ints({0});
    update({}, c.cams, c.policy, c.next);
    EXPECT_EQ(executed().size() - before, c.moves ? 1u : 0u);
    // The free camera is drawn from the free list even when it is the only one; its one stage preset is not.
    EXPECT_EQ(random_.takeDraws(), c.moves ? std::vector<std::string>{"int 1"} : std::vector<std::string>{});
    if (c.moves) {
      EXPECT_EQ(executed().back(), id("Stage"));
    }
    auto lines = log.lines();
    if (c.moves) {
      ASSERT_EQ(lines.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the rest of the feedback open.
      EXPECT_EQ(lines[0].rfind("Dynamic stage cam 11 feedback: [PresetFeedback[successful=true", 0), 0u);
    } else {
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST_F(ShotSchedulerTest, PassesOverStageCamerasBusyWithTheSpeakerOrOnTheirWay) {
  const std::vector<StageCam> cams{{11, StageCamState::FREE}};
  {
    devices::testing::LogCapture log;
    // Being listed as FREE is not enough: the camera holds a preset from the list of a speaker who
    // is talking, so moving it would take away that speaker's shot.
    presetService_.hold(11, id("A close"));  // frames speaker A, who talks
    update({speaking(1, true)}, cams, Policy::PREEMPTIVE);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Stage cam scheduling required but no free stage cams found"});
  }
  {
    devices::testing::LogCapture log;
    // The camera holds its own stage preset, started just now with its move unfinished. The pass
    // then stops with its own message instead of reporting that no free camera was found.
    auto moving = presetService_.hold(11, id("Stage"), true, clock_.nanoTime());
    moving->setApplied(db::MoveCameraToPositionPresetCommand{11, 0.0, 0.0, 1.0}, false);
    update({}, cams, Policy::PREEMPTIVE);
    EXPECT_TRUE(executed().empty());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "Stage cam device 11 is already on the move; not scheduling any more dynamic stage cams"});
  }
}

// Each failed lookup logs its cause and then the general line. Camera 10 passes the lookups, but
// its only stage preset belongs to another project, so just the general line appears.
TEST_F(ShotSchedulerTest, LogsWhyAStageCameraCannotBeMoved) {
  cam10_->stagePresets = {other_};
  struct Case {
    std::int64_t deviceId;
    std::vector<std::string> lines;
  };
  const std::string unavailable =
      "Could not apply dynamic stage cam for device %d: no configured stage preset is available";
  // Puts the id in place of the two characters "%d"; the text is never used as a format string.
  auto noPreset = [&](std::int64_t id) {
    auto text = unavailable;
    return text.replace(text.find("%d"), 2, std::to_string(id));
  };
  cam11_->enabled = false;
  for (const auto& c : {Case{99, {"Stage cam device 99 not found", noPreset(99)}},
                        Case{1, {"Stage cam device 1 has no speaker component", noPreset(1)}},
                        Case{11, {"Stage cam device 11 has disabled speaker AutoCut component", noPreset(11)}},
                        Case{10, {noPreset(10)}}}) {
    SCOPED_TRACE(c.deviceId);
    devices::testing::LogCapture log;
    scheduler_.tryApplyDynamicStageCam(c.deviceId);
    EXPECT_EQ(log.lines(), c.lines);
  }
  EXPECT_TRUE(executed().empty());
}

TEST_F(ShotSchedulerTest, ObservesLiveShotsAsPresetsOrDevices) {
  auto first = scheduler_.observeLiveShots();
  EXPECT_TRUE(first.changed);  // a project's first observation, with nothing live
  EXPECT_TRUE(first.snapshot.liveShotIds.empty());
  EXPECT_FALSE(scheduler_.observeLiveShots().changed);

  // Only camera 10 holds a preset, so it counts as a preset shot, while camera 11 is live without
  // one and counts as a device shot.
  presetService_.hold(10, id("A wide"));
  liveSwitcher_.live = {10, 11};
  auto observation = scheduler_.observeLiveShots();
  EXPECT_TRUE(observation.changed);
  const std::set<ShotId> expected{{ShotKind::PRESET, id("A wide")}, {ShotKind::DEVICE, 11}};
  EXPECT_EQ(observation.snapshot.liveShotIds, expected);
  EXPECT_EQ(scheduler_.describeShot({ShotKind::PRESET, id("A wide")}).name, "A wide");
  EXPECT_EQ(scheduler_.describeShot({ShotKind::DEVICE, 11}).name, "Cam 11");
  EXPECT_FALSE(scheduler_.observeLiveShots().changed);

  // These 5 s on air would lower the weight of "A wide" to 10 - 9 x 5 / 60 = 9.25. The exact 10.0
  // below therefore shows that the change of project dropped them; the empty speaker map leaves no
  // other factor.
  clock_.advanceBy(5s);
  project_.id = *project_.id + 1000;  // another project: screen time starts afresh
  auto moved = scheduler_.observeLiveShots();
  EXPECT_TRUE(moved.changed);
  EXPECT_EQ(scheduler_.calculatePresetScore(id("A wide"), 2, {}, clock_.nanoTime()), 10.0);
}

TEST_F(ShotSchedulerTest, NamesShotsWithoutAUsableNameByKindAndId) {
  // A name made of blanks must count as no name, so this device falls back to its kind and id.
  deviceManager_.add(12, "  ", "12");
  struct Case {
    ShotId shot;
    std::string name;
  };
  // `other_` is stored and has a name, yet it is described by number like the unknown 424242,
  // because names are taken from the active project only.
  for (const auto& c : {Case{{ShotKind::PRESET, other_}, "Preset #" + std::to_string(other_)},
                        Case{{ShotKind::PRESET, 424242}, "Preset #424242"}, Case{{ShotKind::DEVICE, 99}, "Device #99"},
                        Case{{ShotKind::DEVICE, 12}, "Device #12"}, Case{{ShotKind::DEVICE, 1}, "Mic A"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scheduler_.describeShot(c.shot), (ShotDescriptor{c.shot, c.name}));
  }
}

}  // namespace
}  // namespace tavo::autocut
