/*
 * Tests the speaker role's settings reader and its component against fake devices, presets and
 * directors, with a real PersonTracker fed synthetic frames. Time comes from a virtual scheduler,
 * so the tracking limit is checked to the millisecond without waiting. Most tests install a
 * camera, enable it, drive a collaborator and then compare the role's answers or the events
 * recorded by autoCut_. The last one runs real threads to exercise updates, queries and tracker
 * swaps together.
 */
#include "components/autocut/speaker_auto_cut_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "components/autocut/recording_auto_cut.h"
#include "components/device_core.h"
#include "core/json_reader.h"
#include "devices/testing/fake_role_components.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

using devices::LectureDirectorState;
namespace {

using namespace std::chrono_literals;
using autocut::ProgramTimeOverride;
using autocut::StageCam;
using autocut::StageCamState;

// Covers both stored forms of the stage presets. A single id becomes a one-element list, -1 means
// none, and an existing list wins over the single id, so 7 beside [3,4] reads as {3, 4}.
TEST(SpeakerAutoCutSettingsTest, ReadsListsSinglePresetAndOverrides) {
  struct Case {
    const char* json;
    std::vector<std::int64_t> stagePresetIds;
  };
  const Case cases[] = {
      {R"({})", {}},
      {R"({"stagePresetId":7})", {7}},
      {R"({"stagePresetId":-1})", {}},
      {R"({"stagePresetId":7,"stagePresetIds":[3,4]})", {3, 4}},
      {R"({"stagePresetIds":null})", {}},
  };
  for (const auto& c : cases) {
    auto read = SpeakerAutoCutComponentSettingsRecord::fromJson(
        SpeakerAutoCutComponentSettings::withPresetList(core::readOrderedJson(c.json)));
    EXPECT_EQ(read->record().stagePresetIds(), c.stagePresetIds) << c.json;
  }

  // An override of 0 to 500 seconds comes back as 1 to 300, which shows that reading from JSON
  // also normalises. An explicit null reads as no override.
  auto overrides = SpeakerAutoCutComponentSettingsRecord::fromJson(core::readOrderedJson(
      R"({"pipInput":"5","programTimeOverride":{"minProgramTimeSeconds":0,"maxProgramTimeSeconds":500},
          "pipProgramTimeOverride":null})"));
  EXPECT_EQ(overrides->record().programTimeOverride(), (ProgramTimeOverride{1, 300}));
  EXPECT_EQ(overrides->record().pipProgramTimeOverride(), std::nullopt);
  EXPECT_EQ(overrides->record().pipInput(), "5");

  // An id stored as a string is rejected with an exception instead of being converted or ignored.
  EXPECT_THROW(
      SpeakerAutoCutComponentSettings::withPresetList(core::readOrderedJson(R"({"stagePresetId":"7"})")),
      std::invalid_argument);
}

// Two speaker cameras' worth of collaborators: a device registry, a preset service and a stored preset table.
class SpeakerAutoCutComponentTest : public ::testing::Test {
 protected:
  // The preset lookup tests whether the id is a key of stored_ and ignores the mapped bool. It
  // reads the map at call time, so a test may fill stored_ after installing the camera.
  std::shared_ptr<SpeakerAutoCutComponent> install(std::int64_t id, std::optional<std::string> input = "1") {
    auto role = std::make_shared<SpeakerAutoCutComponent>(
        AutoCutRoleServices{autoCut_, registry_, timer_.clock()},
        SpeakerRoleServices{presets_, [this](std::int64_t presetId) -> std::optional<db::PresetEntity> {
                              if (!stored_.contains(presetId)) return std::nullopt;
                              return db::PresetEntity("Preset " + std::to_string(presetId));
                            }});
    devices_.add(id, "Camera " + std::to_string(id), std::move(input), role);
    return role;
  }
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> installTracker(std::int64_t deviceId) {
    auto tracker = std::make_shared<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, log_);
    tracker->personTracker = personTracker_;
    devices_.getDevice(deviceId)->installComponent(BaseKind::TRACKER, tracker);
    return tracker;
  }
  // The tracker follows one person, seen in the frame at `seenAt`, missed in the frame after it.
  void acquireTargetThenMiss() {
    // Feeds the same person for up to 30 frames, 1.2 s of virtual time, because the tracker may
    // need several frames before it picks a target. The assertion then stops the helper if it
    // never did.
    for (int i = 0; i < 30 && !personTracker_->getTargetPerson(); ++i) frame({{.x = 0.5f, .top = 0.26f}});
    ASSERT_NE(personTracker_->getTargetPerson(), nullptr);
    frame({});
    ASSERT_NE(personTracker_->getTargetPerson(), nullptr) << "one missed frame keeps the target";
  }
  void frame(const std::vector<tracking::testing::SyntheticPerson>& people) {
    // The clock moves before the frame is stamped, so successive frames are 40 ms apart and no two
    // share a timestamp.
    timer_.advanceBy(40ms);
    personTracker_->update(tracking::testing::syntheticResult(people),
                           tracking::testing::syntheticFrame(timer_.clock().nanoTime()), nullptr);
  }
  // Reduces the recorded events to (tracking, focus) pairs in the order sent, leaving out other
  // event types.
  std::vector<std::pair<bool, bool>> trackingEvents() const {
    std::vector<std::pair<bool, bool>> seen;
    for (const auto& event : autoCut_.events) {
      if (auto tracking = std::dynamic_pointer_cast<const autocut::PersonTrackingEvent>(event)) {
        seen.emplace_back(tracking->trackingPerson(), tracking->speakerFocus());
      }
    }
    return seen;
  }

  // Declaration order matters: registry_ is built from filter_ and the timer's clock, and
  // personTracker_ from the three tracking fakes above it. Destruction in reverse keeps those in
  // place until their users are gone.
  runtime::VirtualTimeScheduler timer_;
  autocut::testing::FakePresetFilter filter_;
  autocut::AutoCutDeviceRegistry registry_{filter_, timer_.clock()};
  RecordingAutoCut autoCut_;
  presets::testing::FakePresetService presets_;
  std::map<std::int64_t, bool> stored_;
  autocut::testing::FakeDeviceManager devices_;
  std::shared_ptr<devices::testing::EventLog> log_ = std::make_shared<devices::testing::EventLog>();
  tracking::testing::RecordingFaceRecognitionService faces_;
  tracking::testing::RecordingReIdService reIds_;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck_;
  std::shared_ptr<tracking::PersonTracker> personTracker_ =
      std::make_shared<tracking::PersonTracker>(faces_, realPersonCheck_, reIds_);
};

// Walks through the checks in order of precedence. The input of a single space counts as undefined
// and gives an error, and the second camera then passes from missing tracker to disabled tracker
// to running. Switching the role off replaces the running state.
TEST_F(SpeakerAutoCutComponentTest, FeedbackChecksInputThenTracker) {
  auto blank = install(1, " ");
  auto camera = install(2);
  blank->setEnabled(true);
  camera->setEnabled(true);
  EXPECT_EQ(blank->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Switcher input not defined"}));
  EXPECT_EQ(camera->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Missing person tracker component"}));
  auto tracker = installTracker(2);
  EXPECT_EQ(camera->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Person tracker disabled"}));
  tracker->setEnabled(true);
  EXPECT_EQ(camera->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  camera->setEnabled(false);
  EXPECT_EQ(camera->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
}

TEST_F(SpeakerAutoCutComponentTest, TargetCountsAsTrackedUntil300msUnseen) {
  auto camera = install(1);
  installTracker(1);
  camera->setEnabled(true);
  acquireTargetThenMiss();
  const std::int64_t unseen = personTracker_->getTargetPerson()->getBody().notSeenSince();
  ASSERT_NE(unseen, -1);

  // Moves the clock to exactly 299 ms after the target was last marked unseen, whatever time the
  // setup frames took. One more millisecond reaches the 300 ms limit, which no longer counts as
  // tracked.
  timer_.advanceBy(std::chrono::nanoseconds(unseen + 299'000'000 - timer_.clock().nanoTime()));
  camera->onPersonTrackerChanged(*personTracker_);
  EXPECT_TRUE(camera->isTracking());
  EXPECT_TRUE(camera->isPersonDetected());
  // Repeats the update with nothing changed; an event sent for it would show up as a third entry
  // in the list below.
  camera->onPersonTrackerChanged(*personTracker_);
  timer_.advanceBy(1ms);
  camera->onPersonTrackerChanged(*personTracker_);
  EXPECT_FALSE(camera->isTracking());
  EXPECT_EQ(trackingEvents(), (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}))
      << "one event per change, none for an unchanged update";

  // Disabled: the flags stay current, reads answer false and nothing is sent.
  camera->setEnabled(false);
  personTracker_->reset();
  frame({{.x = 0.5f, .top = 0.26f}});
  camera->onPersonTrackerChanged(*personTracker_);
  EXPECT_FALSE(camera->isPersonDetected());
  EXPECT_EQ(trackingEvents().size(), 2u);
}

// The tracker has a valid target throughout, so a wrong answer from the role shows that the
// tracker was consulted while the director was enabled.
TEST_F(SpeakerAutoCutComponentTest, LectureDirectorDecidesTrackingAndFocus) {
  auto camera = install(1);
  installTracker(1);
  camera->setEnabled(true);
  acquireTargetThenMiss();
  camera->onPersonTrackerChanged(*personTracker_);
  // The target was missed one frame ago, well inside the 300 ms limit, so the director's first
  // step has to turn tracking off.
  ASSERT_TRUE(camera->isTracking());

  auto director = std::make_shared<devices::testing::FakeLectureDirector>(ComponentId::DIRECTOR_LECTURE, log_);
  director->setEnabled(true);
  struct Step {
    std::optional<LectureDirectorState> state;
    bool tracking;
    bool focus;
  };
  const Step steps[] = {
      {std::nullopt, false, false},  // no director built yet counts as lost
      {LectureDirectorState::TRACKING, true, false},
      {LectureDirectorState::BLACKBOARD, true, true},
      {LectureDirectorState::CONTINUOUS_BLACKBOARD, true, true},
      {LectureDirectorState::LOST, false, false},
  };
  auto device = devices_.getDevice(1);
  for (const auto& step : steps) {
    director->state = step.state;
    // The first step delivers its state by installing the director, the later ones by an
    // announcement from the director already held, so both ways into the role are used.
    if (device->getComponent<Component>(BaseKind::DIRECTOR)) {
      director->announce({ComponentState::RUNNING, ""});
    } else {
      device->installComponent(BaseKind::DIRECTOR, director);
    }
    EXPECT_EQ(camera->isTracking(), step.tracking);
    EXPECT_EQ(camera->isSpeakerFocus(), step.focus);
    // The tracker's target does not override the director.
    camera->onPersonTrackerChanged(*personTracker_);
    EXPECT_EQ(camera->isTracking(), step.tracking);
  }
  // Preset 9 is both active on the camera and listed as a stage preset, which would give APPLIED
  // if no lecture director were enabled.
  presets_.hold(1, 9);
  camera->setSettings(SpeakerAutoCutComponentSettingsRecord::of({"", std::vector<std::int64_t>{9}, {}, {}}));
  EXPECT_EQ(camera->getStageCamState(), std::nullopt) << "an enabled lecture director is no stage camera";

  // Removed: tracking goes back to the tracker's latest state.
  device->uninstallComponent(BaseKind::DIRECTOR);
  // Detection came from the tracker all along, while focus was the director's and is cleared on
  // the fallback.
  EXPECT_TRUE(camera->isPersonDetected());
  EXPECT_FALSE(camera->isSpeakerFocus());
}

// Checks the order of precedence: an applied stage preset first, then a free one, then a blocked
// one. Presets 7 and 8 are stored and 99 is not, so a list holding just 99 yields no stage camera.
TEST_F(SpeakerAutoCutComponentTest, StageCamStateFromPresets) {
  auto camera = install(1);
  camera->setEnabled(true);
  stored_ = {{7, true}, {8, true}};
  struct Case {
    std::vector<std::int64_t> stagePresetIds;
    std::optional<std::int64_t> active;
    bool blocked;
    std::optional<StageCam> expected;
  };
  // The second row has blocking switched on and still expects APPLIED. In the fourth, active
  // preset 9 is not listed, so stored preset 7 is judged by itself and is FREE.
  const Case cases[] = {
      {{}, 7, false, std::nullopt},
      {{7}, 7, true, StageCam{1, StageCamState::APPLIED}},
      {{8, 7}, 7, false, StageCam{1, StageCamState::APPLIED}},
      {{7}, 9, false, StageCam{1, StageCamState::FREE}},
      {{99, 8}, std::nullopt, true, StageCam{1, StageCamState::BLOCKED}},
      {{99}, std::nullopt, false, std::nullopt},  // no stored preset
  };
  for (const auto& c : cases) {
    presets_.blocked = c.blocked;
    // Without an active preset the fake holds id -5, which appears in no list and so never
    // matches.
    presets_.hold(1, c.active.value_or(-5));
    camera->setSettings(SpeakerAutoCutComponentSettingsRecord::of({"", c.stagePresetIds, {}, {}}));
    EXPECT_EQ(camera->getStageCamState(), c.expected) << ::testing::PrintToString(c.stagePresetIds);
  }
  // The last settings gave no stage camera anyway; disabling makes the role answer none before it
  // looks at any preset.
  camera->setEnabled(false);
  EXPECT_EQ(camera->getStageCamState(), std::nullopt);
}

TEST_F(SpeakerAutoCutComponentTest, ReadinessPipAndPresetDeletion) {
  auto camera = install(1);
  EXPECT_TRUE(camera->isReadyForAutoCutSpeakerShot()) << "no director";
  auto head = std::make_shared<devices::testing::FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING, log_);
  devices_.getDevice(1)->installComponent(BaseKind::DIRECTOR, head);
  EXPECT_TRUE(camera->isReadyForAutoCutSpeakerShot()) << "disabled head tracking";
  head->setEnabled(true);
  EXPECT_FALSE(camera->isReadyForAutoCutSpeakerShot());
  head->ready = true;
  EXPECT_TRUE(camera->isReadyForAutoCutSpeakerShot());

  camera->setEnabled(true);
  // Blank inputs do not define a picture in picture. The usable value comes last on purpose,
  // because the deletion checks below go on with its settings.
  for (const char* input : {"", " \t", "7"}) {
    camera->setSettings(SpeakerAutoCutComponentSettingsRecord::of({input, std::vector<std::int64_t>{4, 5, 4}, {}, {}}));
    EXPECT_EQ(camera->isPIPDefined(), std::string(input) == "7") << '"' << input << '"';
  }
  // Preset 6 is not listed, so the list stays as it was, including the duplicate 4. Deleting 4
  // then removes both of its entries, and the final check shows that the other settings survive
  // the replacement.
  camera->onPresetDeleted(6);
  EXPECT_EQ(camera->stagePresetIds(), (std::vector<std::int64_t>{4, 5, 4}));
  camera->onPresetDeleted(4);
  EXPECT_EQ(camera->stagePresetIds(), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(camera->pipInput(), "7");
}

// Tracker updates and automatic cutting's queries keep coming while the role is switched and its tracker swapped;
// the sanitizer build checks it.
TEST_F(SpeakerAutoCutComponentTest, TogglingWhileUpdatesAndQueriesArrive) {
  auto camera = install(1);
  auto tracker = installTracker(1);
  acquireTargetThenMiss();
  std::atomic<bool> done{false};
  // Publishes from a second thread without a pause, so callbacks can overlap the moments when the
  // subscription is cancelled or replaced.
  std::thread updates([&] {
    while (!done) tracker->updates.publish(personTracker_);
  });
  std::thread queries([&] {
    while (!done) {
      (void)camera->isTracking();
      (void)camera->getStageCamState();
      (void)camera->isReadyForAutoCutSpeakerShot();
    }
  });
  auto device = devices_.getDevice(1);
  // Even rounds enable the role and odd ones disable it. The tracker is swapped in rounds 5, 15
  // and so on up to 95, ten times, right after a disable.
  for (int i = 0; i < 100; ++i) {
    camera->setEnabled(i % 2 == 0);
    if (i % 10 == 5) {
      device->uninstallComponent(BaseKind::TRACKER);
      device->installComponent(BaseKind::TRACKER, tracker);
    }
  }
  // Set before the joins, since both threads loop until they see it and join would otherwise never
  // return.
  done = true;
  updates.join();
  queries.join();
  // Round 99 left the role disabled, so the answer is false whatever the last published update
  // stored in the flag.
  EXPECT_FALSE(camera->isTracking());
}

}  // namespace
}  // namespace tavo::components
