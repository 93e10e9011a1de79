/*
 * Exercises the audio role through fakes: first how its settings are read from JSON, then its
 * behaviour on a fake device, then its behaviour under concurrent use. A test installs a role on a
 * device, adds a fake analyser to the same device and publishes labelled levels through it. The
 * role feeds these into one shared level filter and reports to a recording service, so a test can
 * check the role's answers, the filter's dominant line and the events kept. Time is virtual, so
 * dominance changes only when a test advances the clock and publishes again.
 */
#include "components/autocut/audio_auto_cut_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "components/autocut/recording_auto_cut.h"
#include "components/device_core.h"
#include "core/json_reader.h"
#include "devices/testing/fake_role_components.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

namespace {

using namespace std::chrono_literals;
using detection::audio::AudioLabel;
using devices::testing::FakeAudioAnalyzer;

// Each document goes through the reader and then the normalising constructor. A missing level ends
// at -60, as do 0 and 6, because anything from 0 dB up is replaced, while -45.5 passes unchanged.
// Missing and null lists both come out empty.
TEST(AudioAutoCutSettingsTest, ReadsLevelsAndLists) {
  struct Case {
    const char* json;
    double baseDecibels;
    bool react;
  };
  const Case cases[] = {
      {R"({})", -60.0, false},  // a missing boolean reads false
      {R"({"baseDecibels":0,"reactToAudienceSounds":true})", -60.0, true},
      {R"({"baseDecibels":6})", -60.0, false},
      {R"({"baseDecibels":-45.5,"speakerPresets":null,"staticSpeakerDeviceIds":null})", -45.5, false},
  };
  for (const auto& c : cases) {
    auto read = AudioAutoCutComponentSettingsRecord::fromJson(core::readOrderedJson(c.json));
    EXPECT_EQ(read->record().baseDecibels(), c.baseDecibels) << c.json;
    EXPECT_EQ(read->record().reactToAudienceSounds(), c.react) << c.json;
    EXPECT_TRUE(read->record().speakerPresets().empty());
    EXPECT_TRUE(read->record().staticSpeakerDeviceIds().empty());
  }
  // Settings built in code start with audience reaction on, unlike a document that leaves the
  // field out, so the two defaults must not be merged.
  EXPECT_TRUE(AudioAutoCutComponentSettings().reactToAudienceSounds());
  // A list given as text is refused with an exception; only null or a missing field counts as
  // empty.
  EXPECT_THROW(
      AudioAutoCutComponentSettingsRecord::fromJson(core::readOrderedJson(R"({"speakerPresets":"7"})")),
      std::invalid_argument);
}

// Microphones 1 and 2 with their analysers, speaker cameras registered as fakes.
class AudioAutoCutComponentTest : public ::testing::Test {
 protected:
  // Adds a new device that carries the role, so it has to run before installAnalyzer() for the
  // same id, which looks that device up. The role starts disabled.
  std::shared_ptr<AudioAutoCutComponent> install(std::int64_t id) {
    auto role = std::make_shared<AudioAutoCutComponent>(AutoCutRoleServices{autoCut_, registry_, timer_.clock()},
                                                        AudioRoleServices{presets_, levels_});
    devices_.add(id, "Mic " + std::to_string(id), std::nullopt, role);
    return role;
  }
  // The analyser is switched on before it is installed, so the role never meets it disabled unless
  // a test switches it off later.
  std::shared_ptr<FakeAudioAnalyzer> installAnalyzer(std::int64_t deviceId) {
    auto analyzer = std::make_shared<FakeAudioAnalyzer>(log_);
    analyzer->setEnabled(true);
    devices_.getDevice(deviceId)->installComponent(BaseKind::AUDIO_ANALYZER, analyzer);
    return analyzer;
  }
  // Registers the camera role directly, without adding a device for it. The two flags decide
  // whether the microphone may offer it: being enabled is needed in every case, seeing a person
  // only once cameras or presets are named.
  std::shared_ptr<autocut::testing::FakeSpeakerRole> speaker(std::int64_t deviceId, bool enabled, bool person) {
    auto role = std::make_shared<autocut::testing::FakeSpeakerRole>("Camera " + std::to_string(deviceId), deviceId);
    role->enabled = enabled;
    role->personDetected = person;
    registry_.registerRole(role);
    return role;
  }
  // Flattens the recorded events to text such as "SPEECH dominant", so one comparison checks
  // label, dominance, order and count. Events of other types are skipped.
  std::vector<std::string> audioEvents() const {
    std::vector<std::string> seen;
    for (const auto& event : autoCut_.events) {
      if (auto audio = std::dynamic_pointer_cast<const autocut::AudioEvent>(event)) {
        seen.push_back(std::string(toString(audio->label())) + (audio->dominantSpeaker() ? " dominant" : ""));
      }
    }
    return seen;
  }
  // Speech at full level until the filter takes the line up.
  void speakUntilDominant(FakeAudioAnalyzer& analyzer) {
    // One result is not enough: the first starts the line off, and only a second one after the 801
    // ms have passed makes it dominant.
    analyzer.updates.publish({AudioLabel::SPEECH, 1.0});
    timer_.advanceBy(801ms);
    analyzer.updates.publish({AudioLabel::SPEECH, 1.0});
  }

  // Members are destroyed in reverse order, so the devices go first and the clock last. The filter
  // and the registry both take the clock when they are built, which is why it has to come before
  // them.
  runtime::VirtualTimeScheduler timer_;
  autocut::testing::FakePresetFilter filter_;
  RecordingAutoCut autoCut_;
  presets::testing::FakePresetService presets_;
  detection::audio::multispeaker::AudioLevelFilter levels_{timer_.clock()};
  // After the services the roles use: the registry can hold the last reference to a role.
  autocut::AutoCutDeviceRegistry registry_{filter_, timer_.clock()};
  autocut::testing::FakeDeviceManager devices_;
  std::shared_ptr<devices::testing::EventLog> log_ = std::make_shared<devices::testing::EventLog>();
};

TEST_F(AudioAutoCutComponentTest, FeedbackAndLineFollowTheSwitchAndTheAnalyzer) {
  auto mic = install(1);
  mic->setEnabled(true);
  EXPECT_EQ(mic->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Missing audio analyzer component"}));
  EXPECT_EQ(mic->audioLine(), nullptr);
  auto analyzer = installAnalyzer(1);
  EXPECT_EQ(mic->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  ASSERT_NE(mic->audioLine(), nullptr);
  EXPECT_EQ(mic->audioLine()->name(), "Mic 1");
  analyzer->setEnabled(false);
  EXPECT_EQ(mic->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Audio analyzer disabled"}));

  // The analyser is still switched off here, yet its results count: its switch changes the role's
  // feedback, not the subscription.
  speakUntilDominant(*analyzer);
  EXPECT_TRUE(mic->isDominantSpeaker());
  auto line = mic->audioLine();
  mic->setEnabled(false);
  EXPECT_EQ(mic->audioLine(), nullptr);
  EXPECT_FALSE(mic->isDominantSpeaker());
  EXPECT_EQ(levels_.getDominantLine(), nullptr) << "the filter forgot the line";
  speakUntilDominant(*analyzer);
  EXPECT_EQ(levels_.getDominantLine(), nullptr) << "no subscription while disabled";

  mic->setEnabled(true);
  EXPECT_NE(mic->audioLine(), line) << "enabling adds a new line";
  // The role is still enabled at this point, so losing the analyser is by itself enough to take
  // the line away.
  devices_.getDevice(1)->uninstallComponent(BaseKind::AUDIO_ANALYZER);
  EXPECT_EQ(mic->audioLine(), nullptr);
}

TEST_F(AudioAutoCutComponentTest, EventsOnlyForChangedLabelOrDominance) {
  auto mic = install(1);
  auto analyzer = installAnalyzer(1);
  mic->setEnabled(true);
  // Four results give three events. The first brings a new label, the second repeats it and stays
  // silent, the third keeps the label but gains dominance, and MUSIC changes the label while
  // dominance stays.
  analyzer->updates.publish({AudioLabel::SPEECH, 1.0});
  analyzer->updates.publish({AudioLabel::SPEECH, 1.0});
  timer_.advanceBy(801ms);
  analyzer->updates.publish({AudioLabel::SPEECH, 1.0});  // dominant now
  analyzer->updates.publish({AudioLabel::MUSIC, 0.9});
  EXPECT_EQ(audioEvents(), (std::vector<std::string>{"SPEECH", "SPEECH dominant", "MUSIC dominant"}));
  EXPECT_EQ(mic->audioLine()->level(), 0.0) << "other labels feed nothing";

  // -60 dB takes 0.001 off every speech level.
  analyzer->updates.publish({AudioLabel::SPEECH, 0.001});
  EXPECT_EQ(mic->audioLine()->level(), 0.0);
  // The new base level applies to the next result without reinstalling or switching the role. -20
  // dB is an amplitude of 0.1, so speech at 0.5 leaves 0.4.
  mic->setSettings(AudioAutoCutComponentSettingsRecord::of({true, {}, -20.0, {}}));
  analyzer->updates.publish({AudioLabel::SPEECH, 0.5});
  EXPECT_DOUBLE_EQ(mic->audioLine()->level(), 0.4);
}

TEST_F(AudioAutoCutComponentTest, OverrideAndAudienceSound) {
  auto mic = install(1);
  auto other = install(2);
  auto analyzer = installAnalyzer(1);
  installAnalyzer(2);
  mic->setEnabled(true);
  other->setEnabled(true);
  speakUntilDominant(*analyzer);
  ASSERT_TRUE(mic->isDominantSpeaker());

  // The override takes dominance from the line that earned it and gives it to one that has
  // received no speech at all.
  levels_.setDominantLineOverride(other->audioLine());
  EXPECT_FALSE(mic->isDominantSpeaker()) << "however loud it is";
  EXPECT_TRUE(other->isDominantSpeaker());
  EXPECT_TRUE(other->isOverriddenAsDominantSpeaker());
  EXPECT_FALSE(mic->isOverriddenAsDominantSpeaker());

  // Only the fake's current label is set and nothing is published, so the role has to ask the
  // analyser at the time of the query.
  analyzer->label = AudioLabel::APPLAUSE;
  EXPECT_TRUE(mic->isDetectingAudienceSound());
  analyzer->label = AudioLabel::LAUGHTER;
  EXPECT_TRUE(mic->isDetectingAudienceSound());
  EXPECT_EQ(mic->analyzerLabel(), "LAUGHTER");
  // The analyser still says LAUGHTER; the answer turns false purely because the setting is off.
  mic->setSettings(AudioAutoCutComponentSettingsRecord::of({false, {}, -60.0, {}}));
  EXPECT_FALSE(mic->isDetectingAudienceSound());
}

TEST_F(AudioAutoCutComponentTest, AvailableSpeakerDevices) {
  auto mic = install(1);
  auto seeing = speaker(10, true, true);
  auto blind = speaker(11, true, false);
  auto disabled = speaker(12, false, true);
  EXPECT_TRUE(mic->getAvailableSpeakerDevices().empty()) << "disabled microphone";
  mic->setEnabled(true);
  using Speakers = std::vector<std::shared_ptr<autocut::SpeakerAutoCutRole>>;
  EXPECT_EQ(mic->getAvailableSpeakerDevices(), (Speakers{seeing, blind})) << "nothing set: every enabled one";

  // Of the four ids only 10 is left: 11 sees nobody, 12 is disabled and 99 was never registered.
  // Naming cameras adds the demand for a person, which the empty settings above did not make.
  mic->setSettings(
      AudioAutoCutComponentSettingsRecord::of({true, {}, -60.0, std::vector<std::int64_t>{11, 10, 12, 99}}));
  EXPECT_EQ(mic->getAvailableSpeakerDevices(), (Speakers{seeing})) << "static cameras that see a person";

  // Presets: only a camera that arrived at one and tracked since.
  mic->setSettings(AudioAutoCutComponentSettingsRecord::of(
      {true, std::vector<std::int64_t>{5, 6, 7}, -60.0, std::vector<std::int64_t>{10}}));
  // Preset 5 is held by camera 10 and preset 6 by camera 11, while no camera holds preset 7.
  presets_.hold(10, 5)->setTrackingSinceUnapplied(true);
  presets_.hold(11, 6)->setTrackingSinceUnapplied(true);  // sees nobody
  // Camera 10 is listed twice, once for preset 5 and once as a static camera, since the two
  // sources are joined without removing duplicates. Clearing its tracking flag below removes just
  // the preset's entry.
  EXPECT_EQ(mic->getAvailableSpeakerDevices(), (Speakers{seeing, seeing}));
  presets_.hold(10, 5)->setTrackingSinceUnapplied(false);
  EXPECT_EQ(mic->getAvailableSpeakerDevices(), (Speakers{seeing}));
}

TEST_F(AudioAutoCutComponentTest, DeletingANamedPresetOrDeviceRewritesTheSettings) {
  auto mic = install(1);
  mic->setSettings(AudioAutoCutComponentSettingsRecord::of(
      {true, std::vector<std::int64_t>{5, 6, 5}, -30.0, std::vector<std::int64_t>{3, 4}}));
  // Id 9 is named in neither list, so both calls must leave the settings as they are.
  mic->onPresetDeleted(9);
  mic->onDeviceDeleted(9);
  EXPECT_EQ(mic->speakerPresets(), (std::vector<std::int64_t>{5, 6, 5}));
  // Preset 5 is listed twice and both entries go, leaving 6. The presets, the static cameras and
  // the base level are independent, so the -30 dB survives both rewrites.
  mic->onPresetDeleted(5);
  mic->onDeviceDeleted(3);
  EXPECT_EQ(mic->speakerPresets(), (std::vector<std::int64_t>{6}));
  EXPECT_EQ(mic->staticSpeakerDeviceIds(), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(mic->settings()->record().baseDecibels(), -30.0);
}

// Results keep arriving while the role is switched and queried from other threads; the sanitizer build checks it.
TEST(AudioAutoCutComponentThreadsTest, TogglingWhileResultsAndQueriesArrive) {
  runtime::VirtualTimeScheduler timer;
  autocut::testing::FakePresetFilter filter;
  autocut::AutoCutDeviceRegistry registry{filter, timer.clock()};
  // Events arrive on the publishing thread here, so this service keeps an atomic count instead of
  // the plain vector that RecordingAutoCut appends to.
  class CountingAutoCut final : public autocut::AutoCutService {
   public:
    std::atomic<int> events{0};
    void start() override {}
    bool isRunning() const override { return false; }
    void stop() override {}
    void clearHistory() override {}
    void notify(std::shared_ptr<const autocut::AutoCutEvent>) override { ++events; }
    void onAutoCutComponentsChanged() override {}
  } autoCut;
  presets::testing::FakePresetService presets;
  detection::audio::multispeaker::AudioLevelFilter levels{timer.clock()};
  autocut::testing::FakeDeviceManager devices;
  auto mic = std::make_shared<AudioAutoCutComponent>(AutoCutRoleServices{autoCut, registry, timer.clock()},
                                                     AudioRoleServices{presets, levels});
  auto device = devices.add(1, "Mic", std::nullopt, mic);
  auto analyzer = std::make_shared<FakeAudioAnalyzer>(std::make_shared<devices::testing::EventLog>());
  analyzer->setEnabled(true);
  device->installComponent(BaseKind::AUDIO_ANALYZER, analyzer);

  std::atomic<bool> done{false};
  std::thread results([&] {
    // Labels alternate between MUSIC and SPEECH, so successive results differ and keep the event
    // path busy as well as the level path.
    for (int i = 0; !done; ++i) analyzer->updates.publish({i % 2 ? AudioLabel::SPEECH : AudioLabel::MUSIC, 0.5});
  });
  std::thread queries([&] {
    while (!done) {
      (void)mic->isDominantSpeaker();
      (void)mic->isDetectingAudienceSound();
      (void)mic->getAvailableSpeakerDevices();
    }
  });
  // Even steps enable and odd ones disable. The last step is 199, so the role ends disabled
  // whatever the other threads were doing.
  for (int i = 0; i < 200; ++i) mic->setEnabled(i % 2 == 0);
  // The flag has to be set before the joins, because both threads loop until they see it. The
  // checks follow the joins, so no result or query is still running when they read the final
  // state.
  done = true;
  results.join();
  queries.join();
  EXPECT_FALSE(mic->isEnabled());
  EXPECT_EQ(mic->audioLine(), nullptr);
  EXPECT_EQ(levels.getDominantLine(), nullptr) << "a removed line never comes back";
}

}  // namespace
}  // namespace tavo::components
