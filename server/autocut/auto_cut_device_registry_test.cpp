/*
 * Checks how the registry turns a set of fake roles into speakers, stage cameras and
 * programme-time overrides, and how it waits for head tracking. Each test starts from a freshly
 * built scene, changes fields of the fakes and then asks the registry. The registry holds the same
 * role objects as the fixture, so a change made after registration shows in the next answer. Time
 * comes from a virtual clock, so a wait passes only when a test advances it.
 */
#include "autocut/auto_cut_device_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "autocut/statemachine/shots.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::autocut {
namespace {

using devices::testing::LogCapture;
using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// A registry on the virtual clock, with a microphone on device 1 and speaker cameras on devices 10 and 11.
class AutoCutDeviceRegistryTest : public ::testing::Test {
 public:
  void SetUp() override { resetScene(); }
  // Runs before each test and again between the cases of a table, so no flag set by one case
  // reaches the next. The microphone starts dominant and hearing speech; its preset 100 starts
  // unavailable, because the filter's list is emptied. The clock is not reset and keeps its time.
  void resetScene() {
    audio_ = std::make_shared<FakeAudioRole>("audio 1", 1);
    cam10_ = std::make_shared<FakeSpeakerRole>("camera 10", 10);
    cam11_ = std::make_shared<FakeSpeakerRole>("camera 11", 11);
    presets_.available.clear();
    // emplace destroys the previous registry, with its roles and readiness tables, and constructs
    // a new one in place; a registry holds mutexes and references, so it cannot be assigned.
    registry_.emplace(presets_, clock_.clock());
    audio_->presets = {100};
    audio_->cameras = {cam10_, cam11_};
    audio_->dominant = true;
    audio_->label = "SPEECH";
    registry_->registerRole(audio_);
    registry_->registerRole(cam10_);
    registry_->registerRole(cam11_);
  }
  // Collecting is not a mere read: it is the step at which a readiness wait starts, ends or times
  // out. EXPECT_EQ lets the test go on after a mismatch, so at(0) is used, which throws on an
  // empty list instead of reading past its end.
  Speaker only() {
    auto speakers = registry_->collectSpeakers(AutoCutConfig::DEFAULT);
    EXPECT_EQ(speakers.size(), 1u);
    return speakers.at(0);
  }

  // The clock and the filter are declared before the registry, which keeps references into them;
  // members are destroyed in reverse order, so the registry goes first.
  runtime::VirtualTimeScheduler clock_;
  FakePresetFilter presets_;
  std::optional<AutoCutDeviceRegistry> registry_;
  std::shared_ptr<FakeAudioRole> audio_;
  std::shared_ptr<FakeSpeakerRole> cam10_;
  std::shared_ptr<FakeSpeakerRole> cam11_;
};

TEST_F(AutoCutDeviceRegistryTest, SpeakerFlags) {
  struct Case {
    std::string name;
    // The step reaches the scene through a reference to the fixture, which works because the
    // fixture's members are public: a test's own class derives from it and could not use protected
    // members through a base reference.
    std::function<void(AutoCutDeviceRegistryTest&)> setUp;
    Speaker expected;
  };
  // The expected values are the microphone's device id, speaking, available, picture-in-picture
  // and blocked. Blocked takes presets of which none can be used: {100} against an empty filter
  // gives it, an empty preset list does not. The last case lists static camera 10 because a
  // microphone with neither presets nor static cameras gives no speaker at all.
  const std::vector<Case> cases = {
      {"speaking through a camera", [](auto&) {}, {1, true, true, false, false}},
      {"dominant without speech is not speaking", [](auto& t) { t.audio_->label = "MUSIC"; },
       {1, false, true, false, false}},
      {"the override makes it speak", [](auto& t) {
         t.audio_->label = std::nullopt;
         t.audio_->overridden = true;
       }, {1, true, true, false, false}},
      {"a camera with PiP", [](auto& t) { t.cam11_->pip = true; }, {1, true, true, true, false}},
      {"no camera and no preset available: blocked", [](auto& t) { t.audio_->cameras.clear(); },
       {1, true, false, false, true}},
      {"no camera but a preset available: not blocked", [](auto& t) {
         t.audio_->cameras.clear();
         t.presets_.available = {100};
       }, {1, true, false, false, false}},
      {"no camera and no presets: only unavailable", [](auto& t) {
         t.audio_->cameras.clear();
         t.audio_->presets.clear();
         t.audio_->staticDevices = {10};
       }, {1, true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetScene();
    c.setUp(*this);
    EXPECT_EQ(only(), c.expected);
  }
}

TEST_F(AutoCutDeviceRegistryTest, AMicrophoneWithoutPresetsOrStaticCamerasGivesNoSpeaker) {
  audio_->presets.clear();
  EXPECT_THAT(registry_->collectSpeakers(AutoCutConfig::DEFAULT), IsEmpty());
  // The preset comes back so that the disabled flag alone explains the second empty result.
  audio_->presets = {100};
  audio_->enabled = false;
  EXPECT_THAT(registry_->collectSpeakers(AutoCutConfig::DEFAULT), IsEmpty());
}

// The first collection starts the wait at 0 ms. At 500 ms, 2.0 s - 0.5 s = 1.5 s remain; at 1999
// ms the camera is still unavailable, and at exactly 2000 ms it counts as ready, so the limit
// itself belongs to the timeout.
TEST_F(AutoCutDeviceRegistryTest, ADynamicCameraWaitsTwoSecondsForHeadTracking) {
  audio_->cameras = {cam10_};
  cam10_->ready = false;
  EXPECT_FALSE(only().available);
  clock_.advanceBy(500ms);
  EXPECT_EQ(registry_->getHeadTrackingReadinessTimeoutDelayNanos(), 1'500'000'000);
  clock_.advanceBy(1499ms);
  EXPECT_FALSE(only().available);
  clock_.advanceBy(1ms);
  EXPECT_TRUE(only().available);
  EXPECT_EQ(registry_->getHeadTrackingReadinessTimeoutDelayNanos(), std::nullopt);
  clock_.advanceBy(10s);
  EXPECT_TRUE(only().available);  // timed out counts as ready until cleared

  // A collection has to see the camera ready in between: that ends the timed-out state, and the
  // next unready collection starts again with the full two seconds.
  cam10_->ready = true;
  EXPECT_TRUE(only().available);
  cam10_->ready = false;
  EXPECT_FALSE(only().available);  // a new wait
  EXPECT_EQ(registry_->getHeadTrackingReadinessTimeoutDelayNanos(), 2'000'000'000);

  // Same scene with the last argument, waiting for head tracking, switched off: the camera is
  // available at once although its new wait has only begun.
  const AutoCutConfig noWait(AutoCutStyle::BALANCED, true, true, true, true, true, false, false, 200, 4.0,
                             AutoCutStageSchedulingPolicy::PREEMPTIVE, false, false);
  EXPECT_TRUE(registry_->collectSpeakers(noWait).at(0).available);
}

TEST_F(AutoCutDeviceRegistryTest, AStaticCameraWaitsOnlyWhileItsSpeakerSpeaks) {
  audio_->cameras = {cam10_};
  audio_->staticDevices = {10};
  cam10_->ready = false;
  audio_->label = "MUSIC";  // silent
  // The silent checks run at 0, 1, 2, 3 and 4 s, well past the two-second limit, so a wait wrongly
  // started in silence would show as an available camera.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(only().available);
    clock_.advanceBy(1s);
  }
  EXPECT_EQ(registry_->getHeadTrackingReadinessTimeoutDelayNanos(), std::nullopt);
  audio_->label = "SPEECH";
  EXPECT_FALSE(only().available);
  clock_.advanceBy(2s);
  EXPECT_TRUE(only().available);
}

// The stage camera is registered after the speaker cameras and still comes first, so the order is
// by kind and then by registration. A disabled stage camera is left out, while a blocked speaker
// camera stays in the list.
TEST_F(AutoCutDeviceRegistryTest, StageCamerasComeFixedFirstThenSpeakerCameras) {
  auto stage = std::make_shared<FakeStageRole>("stage 20", 20);
  auto disabledStage = std::make_shared<FakeStageRole>("stage 21", 21);
  disabledStage->enabled = false;
  cam10_->stageCam = StageCam{10, StageCamState::APPLIED};
  cam11_->stageCam = StageCam{11, StageCamState::BLOCKED};
  registry_->registerRole(stage);
  registry_->registerRole(disabledStage);
  EXPECT_THAT(registry_->collectStageCams(),
              ElementsAre(StageCam{20, StageCamState::STATIC}, StageCam{10, StageCamState::APPLIED},
                          StageCam{11, StageCamState::BLOCKED}));
}

// Stage states carry the device id of a camera, speaker and PiP states that of a microphone, and
// -1 stands for any. Camera 10 gets different speaker and PiP overrides, so a mix-up of the two
// would show; camera 11 gets none, so pre-selecting it must yield nothing rather than fall back to
// camera 10.
TEST_F(AutoCutDeviceRegistryTest, ProgramTimeOverrides) {
  auto stage = std::make_shared<FakeStageRole>("stage 20", 20);
  auto presentation = std::make_shared<FakePresentationRole>("presentation 30", 30);
  auto audience = std::make_shared<FakeAudienceRole>("audience 40", 40);
  registry_->registerRole(stage);
  registry_->registerRole(presentation);
  registry_->registerRole(audience);
  cam10_->override = ProgramTimeOverride(10, 20);
  cam10_->pipOverride = ProgramTimeOverride(11, 21);
  presentation->override = ProgramTimeOverride(30, 40);
  audience->override = ProgramTimeOverride(40, 50);
  struct Case {
    std::string name;
    StatePtr state;
    const AutoCutRole* role;
    std::optional<ProgramTimeOverride> expected;
  };
  const std::vector<Case> cases = {
      {"stage without its own override", StageState::of(20), nullptr, std::nullopt},
      {"a speaker camera at a stage preset: its speaker override, not the PiP one", StageState::of(10), nullptr,
       ProgramTimeOverride(10, 20)},
      {"any stage camera", StageState::of(-1), nullptr, std::nullopt},
      {"speaker: the first camera of its microphone", SpeakerState::of(1), nullptr, ProgramTimeOverride(10, 20)},
      {"PiP: the PiP override", PIPState::of(1), nullptr, ProgramTimeOverride(11, 21)},
      {"the pre-selected camera decides alone", SpeakerState::of(1), cam11_.get(), std::nullopt},
      {"any speaker: the first speaker role", SpeakerState::of(-1), nullptr, ProgramTimeOverride(10, 20)},
      {"presentation", PresentationState::make(), nullptr, ProgramTimeOverride(30, 40)},
      {"audience", AudienceState::make(), nullptr, ProgramTimeOverride(40, 50)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry_->getProgramTimeOverride(*c.state, c.role), c.expected) << c.name;
  }
  // Set only now, because the first case of the table needs stage 20 without an override.
  stage->override = ProgramTimeOverride(5, 6);
  EXPECT_EQ(registry_->getProgramTimeOverride(*StageState::of(20), nullptr), ProgramTimeOverride(5, 6));
}

TEST_F(AutoCutDeviceRegistryTest, RegistrationAndLookups) {
  // The capture starts after SetUp has registered its three roles, so the log checks see only what
  // this test does.
  LogCapture log;
  registry_->registerRole(cam10_);
  EXPECT_EQ(registry_->getComponents()->size(), 3u);
  EXPECT_FALSE(log.contains("Registering component"));
  auto stage = std::make_shared<FakeStageRole>("stage 20", 20);
  registry_->registerRole(stage);
  EXPECT_EQ(log.matching("Registering component: stage 20").size(), 1u);
  EXPECT_EQ(registry_->getComponentOfType<SpeakerAutoCutRole>(11), cam11_);
  // Device 11 has a role, but a speaker role: kind and device must both match.
  EXPECT_EQ(registry_->getComponentOfType<StageAutoCutRole>(11), nullptr);
  EXPECT_EQ(registry_->getComponentsOfType<SpeakerAutoCutRole>().size(), 2u);

  registry_->unregisterRole(*stage);
  // The second removal finds nothing; it is logged and leaves the other roles in place.
  registry_->unregisterRole(*stage);
  EXPECT_EQ(log.matching("stage 20 wanted to unregister but was not registered").size(), 1u);
  EXPECT_EQ(registry_->getComponents()->size(), 3u);
}

TEST_F(AutoCutDeviceRegistryTest, QuestionsOverAllRoles) {
  EXPECT_FALSE(registry_->isAnyPersonDetected({}));
  cam10_->personDetected = true;
  EXPECT_TRUE(registry_->isAnyPersonDetected({10}));
  EXPECT_FALSE(registry_->isAnyPersonDetected({11}));
  cam11_->tracking = true;
  EXPECT_TRUE(registry_->isAnySpeakerDeviceTracking());
  // The tracking flag of camera 11 stays set, so the changed answer comes from disabling alone.
  cam11_->enabled = false;
  EXPECT_FALSE(registry_->isAnySpeakerDeviceTracking());
  EXPECT_FALSE(registry_->isAnySpeakerDeviceSpeakerFocus());
  audio_->audience = true;
  EXPECT_TRUE(registry_->isAnyAudioDeviceDetectingAudienceSound());
}

// One thread keeps collecting while the other replaces the role list a thousand times. The
// temporary cameras use devices 100 to 599, apart from those of the scene, and the list must end
// with the original three roles.
TEST_F(AutoCutDeviceRegistryTest, RegisteringWhileAnotherThreadCollects) {
  std::atomic<bool> done{false};
  std::thread collector([&] {
    while (!done) {
      registry_->collectSpeakers(AutoCutConfig::DEFAULT);
      registry_->collectStageCams();
    }
  });
  for (int i = 0; i < 500; ++i) {
    auto camera = std::make_shared<FakeSpeakerRole>("camera", 100 + i);
    registry_->registerRole(camera);
    registry_->unregisterRole(*camera);
  }
  // Must come before join, since the collector loops until it sees the flag; the join in turn must
  // come before the locals it captured by reference go away.
  done = true;
  collector.join();
  EXPECT_EQ(registry_->getComponents()->size(), 3u);
}

}  // namespace
}  // namespace tavo::autocut
