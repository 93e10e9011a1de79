/*
 * Checks the analyser at two levels: with a real audio input feeding it blocks from a scripted
 * capture library, and with verdicts handed straight to handlePredictionResult. The fixture's
 * subscriber and the scripted classifier write to one event log under one mutex, which makes the
 * order of blocks and windows visible across threads. Messages to the browser are recorded
 * separately in states. Tests that leave the input disabled get no blocks, so their verdicts
 * arrive in a fixed order.
 */
#include "components/detectors/audio_analyzer_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "audio/testing/scripted_port_audio.h"
#include "components/device_core.h"
#include "components/inputs/audio/audio_input_component.h"
#include "components/inputs/audio/audio_input_components.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "input/testing/captured_log.h"
#include "live/testing/recording_state_streaming_service.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::components {

using devices::AudioAnalyzerResult;
using devices::InputManager;

using live::AudioLabelEventDto;
namespace {

using namespace std::chrono_literals;
using detection::audio::AudioClassifierResult;
using detection::audio::AudioLabel;
using detection::audio::ordinal;

// Polls every 10 ms, for at least 10 s before giving up. The condition is evaluated once more
// after the loop, so it must stay true once it has become true.
template <typename Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// Labels that are not named keep the score 0, so a single entry makes that label the only one
// heard.
AudioClassifierResult scored(std::initializer_list<std::pair<AudioLabel, float>> scores) {
  std::vector<float> raw(detection::audio::kAudioLabelCount, 0.0f);
  for (auto [label, score] : scores) raw[ordinal(label)] = score;
  return AudioClassifierResult(std::move(raw));
}

// A classification service that answers at once with the scripted results in turn (no result once they run
// out) and writes "window" into the shared event log for every window it is handed.
class ScriptedSoundPredictions final : public SoundPredictions {
 public:
  // The future is already fulfilled when it is returned, so a test need not wait for a classifier
  // thread. With the script used up the response still arrives, but its result is empty and yields
  // no verdict.
  runtime::Future<Response> schedulePrediction(prediction::FramePtr<std::vector<float>> frame,
                                               std::int64_t deviceId) override {
    runtime::Promise<Response> promise;
    std::optional<AudioClassifierResult> result;
    {
      std::lock_guard lock(mutex);
      events.push_back("window");
      // Noted here because the frame is moved into the response below.
      windowSizes.push_back(frame->frame().size());
      deviceIds.push_back(deviceId);
      if (!results.empty()) {
        result = results.front();
        results.pop_front();
      }
    }
    promise.setValue(Response{std::move(frame), std::move(result)});
    return promise.future();
  }
  // Read afresh on each call, so a test can make the model fail while the analyser is running.
  std::optional<std::string> getAssetLoadErrorMessage() const override {
    std::lock_guard lock(mutex);
    return assetMessage;
  }

  // Also guards the fixture's results and the "block" and "reset" entries in events, which the
  // subscriber adds on whatever thread publishes.
  mutable std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::size_t> windowSizes;
  std::vector<std::int64_t> deviceIds;
  std::deque<AudioClassifierResult> results;
  std::optional<std::string> assetMessage;
};

// An audio analyser beside a real audio input on one device; the input captures from a scripted library whose
// reads are paced, so blocks keep coming while the input is enabled.
class AudioAnalyzerComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api->addHostApi("ALSA");
    api->addDevice({"Mic", 0, 1, 16000});
    // With one loud sample in every 2600, each block has a level above 0 wherever its cut falls,
    // which is how the subscriber tells it from a reset.
    api->setSamples([](long frame, int) { return frame % 2600 == 0 ? 0.9f : 0.0f; });
    api->onRead([](int) { std::this_thread::sleep_for(1ms); });
    registerAudioInputComponent(bench.factory, {inputs, states, clock, scheduler, api});
    // Registered by hand instead of through registerAudioAnalyzerComponent, so that the scripted
    // predictions take the place of the classification service.
    bench.factory.registerComponent(ComponentId::AUDIO_ANALYZER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<AudioAnalyzerComponent>(predictions, states, clock);
    });
    // The id 4 comes back in each label message and in the ids the classifier is handed.
    device = Device::create(4, "Lectern", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
    input = device->getComponent<AudioInputComponent>(BaseKind::INPUT);
    input->setSettings(std::make_shared<const AudioInputComponentSettings>(
        audio::AudioInputDescriptor("Mic", "ALSA", 1, true, api), 0));
    device->installNewDeviceComponent(ComponentId::AUDIO_ANALYZER, bench.factory);
    analyzer = device->getComponent<AudioAnalyzerComponent>(BaseKind::AUDIO_ANALYZER);
    updates = analyzer->getUpdates().subscribe([this](const AudioAnalyzerResult& result) {
      std::lock_guard lock(predictions->mutex);
      // Resets publish level 0; every block here has one loud sample.
      predictions->events.push_back(result.level == 0.0 ? "reset" : "block");
      results.push_back(result);
    });
  }
  // Runs before the fixture's members are destroyed, so the device closes while the clock and the
  // state recorder its components refer to still exist.
  void TearDown() override { device->close(); }

  // Holds the clearing messages as well as the scored ones, so tests either skip empty labels or
  // look from the end.
  std::vector<AudioLabelEventDto> labelEvents() const {
    std::vector<AudioLabelEventDto> found;
    for (const auto& state : states.states()) {
      if (auto* event = std::get_if<AudioLabelEventDto>(&state)) found.push_back(*event);
    }
    return found;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(predictions->mutex);
    return predictions->events;
  }
  // Leaves the messages in states untouched; labelEvents still returns those from before the call.
  void clearRecords() {
    std::lock_guard lock(predictions->mutex);
    predictions->events.clear();
    results.clear();
  }

  std::shared_ptr<audio::testing::ScriptedPortAudio> api = std::make_shared<audio::testing::ScriptedPortAudio>();
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  live::testing::RecordingStateStreamingService states;
  core::Stopwatch clock;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "analyzer-test", .threads = 1});
  std::shared_ptr<ScriptedSoundPredictions> predictions = std::make_shared<ScriptedSoundPredictions>();
  std::shared_ptr<Device> device;
  std::shared_ptr<AudioInputComponent> input;
  std::shared_ptr<AudioAnalyzerComponent> analyzer;
  std::vector<AudioAnalyzerResult> results;  // guarded by predictions->mutex
  // Declared last and therefore destroyed first, before the results its callback writes to.
  runtime::Subscription updates;
};

TEST_F(AudioAnalyzerComponentTest, EveryBlockPublishesAndEveryThirdFromTheSixthMakesAWindow) {
  // Only the first window gets a verdict; the later ones find the script empty, which is why
  // exactly one scored message is expected below.
  predictions->results = {scored({{AudioLabel::SPEECH, 0.9f}})};
  analyzer->setEnabled(true);
  input->setEnabled(true);
  EXPECT_EQ(analyzer->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  auto blocksAndWindows = [&] {
    std::vector<std::string> seen;
    for (const auto& event : events()) {
      // Enabling and disabling add resets of their own, which are not part of the block rhythm.
      if (event != "reset") seen.push_back(event);
    }
    return seen;
  };
  // Fifteen entries are twelve blocks and three windows, the windows following blocks 6, 9 and 12.
  ASSERT_TRUE(eventually([&] { return blocksAndWindows().size() >= 15; }));
  analyzer->setEnabled(false);

  const auto seen = blocksAndWindows();
  const std::vector<std::string> expected = {"block", "block", "block",  "block", "block", "block", "window", "block",
                                             "block", "block", "window", "block", "block", "block", "window"};
  // Blocks keep coming until the analyser is disabled, so the log may be longer and only its start
  // is compared.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 15), expected);
  {
    std::lock_guard lock(predictions->mutex);
    // Six blocks of 2600 samples make 15600.
    EXPECT_EQ(predictions->windowSizes.front(), 15600u);
    EXPECT_EQ(predictions->deviceIds.front(), 4);
    // Blocks before the first classification carry SILENCE, the last one the speech label.
    EXPECT_EQ(results.front().label, AudioLabel::SILENCE);
    // The speech label can first appear on the seventh block, since the sixth is published before
    // its window is classified.
    EXPECT_TRUE(std::any_of(results.begin(), results.end(),
                            [](const AudioAnalyzerResult& r) { return r.label == AudioLabel::SPEECH && r.level > 0; }));
  }
  std::vector<AudioLabelEventDto> classified;
  for (const auto& event : labelEvents()) {
    if (!event.labels.empty()) classified.push_back(event);
  }
  EXPECT_EQ(classified, (std::vector<AudioLabelEventDto>{{4, {{"SPEECH", 0.9f}}}}));
  EXPECT_EQ(analyzer->currentLabel(), AudioLabel::SILENCE);  // disabling forgot it
}

TEST_F(AudioAnalyzerComponentTest, CurrentLabelCondensesTheLastSixVerdicts) {
  using L = AudioLabel;
  struct Case {
    std::vector<L> verdicts;
    L expected;
  };
  // The second and third cases differ in one verdict: a single MUSIC loses to SPEECH, while two of
  // them win against four SPEECH.
  const std::vector<Case> cases = {
      {{}, L::NOISE},
      {{L::SPEECH, L::MUSIC, L::SPEECH, L::NOISE, L::SPEECH, L::SPEECH}, L::SPEECH},
      {{L::SPEECH, L::MUSIC, L::SPEECH, L::MUSIC, L::SPEECH, L::SPEECH}, L::MUSIC},
      {{L::LAUGHTER, L::MUSIC, L::APPLAUSE, L::MUSIC, L::SPEECH, L::SPEECH}, L::APPLAUSE},
      {{L::LAUGHTER, L::MUSIC, L::SILENCE}, L::LAUGHTER},
      {{L::SILENCE, L::NOISE}, L::SILENCE},
      {{L::NOISE, L::NOISE, L::NOISE, L::NOISE, L::NOISE, L::NOISE}, L::NOISE},
      // Only the last six count: the applause dropped out.
      {{L::APPLAUSE, L::NOISE, L::NOISE, L::NOISE, L::NOISE, L::NOISE, L::NOISE}, L::NOISE},
  };
  // The keys are the condensed verdicts, the scores the raw labels behind them: CLAPPING counts as
  // APPLAUSE, and CHEERING on its own as NOISE.
  const std::map<L, AudioClassifierResult> resultFor = {
      {L::SPEECH, scored({{L::SPEECH, 0.9f}})},     {L::MUSIC, scored({{L::MUSIC, 0.9f}})},
      {L::NOISE, scored({{L::CHEERING, 0.9f}})},    {L::APPLAUSE, scored({{L::CLAPPING, 0.9f}})},
      {L::LAUGHTER, scored({{L::LAUGHTER, 0.9f}})}, {L::SILENCE, scored({{L::SILENCE, 0.9f}})}};
  analyzer->setEnabled(true);
  for (const auto& c : cases) {
    // Empties the history, so no verdict of the previous case is counted in the next one.
    analyzer->reset(true);
    // The null frame is harmless because handlePredictionResult ignores that argument.
    for (L verdict : c.verdicts) analyzer->handlePredictionResult(resultFor.at(verdict), nullptr);
    // A reset's label is SILENCE until the first verdict, though an empty history computes NOISE.
    EXPECT_EQ(analyzer->currentLabel(), c.verdicts.empty() ? L::SILENCE : c.expected) << c.verdicts.size();
    EXPECT_EQ(analyzer->computeAudioLabel(), c.expected);
  }
}

TEST_F(AudioAnalyzerComponentTest, SilenceSendsOnlyItsOwnScore) {
  analyzer->setEnabled(true);
  analyzer->handlePredictionResult(scored({{AudioLabel::SILENCE, 0.4f}, {AudioLabel::SPEECH, 0.8f}}), nullptr);
  analyzer->handlePredictionResult(scored({{AudioLabel::MUSIC, 0.15f}, {AudioLabel::SPEECH, 0.8f}}), nullptr);
  const auto sent = labelEvents();
  // Enabling may already have sent a clearing message, so only the last two are looked at.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], (AudioLabelEventDto{4, {{"SILENCE", 0.4f}}}));
  EXPECT_EQ(sent.back(), (AudioLabelEventDto{4, {{"MUSIC", 0.15f}, {"SPEECH", 0.8f}}}));
}

TEST_F(AudioAnalyzerComponentTest, FeedbackFollowsInputAndModel) {
  EXPECT_EQ(analyzer->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  analyzer->setEnabled(true);
  EXPECT_EQ(analyzer->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Audio input disabled"}));
  input->setEnabled(true);
  EXPECT_EQ(analyzer->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  {
    std::lock_guard lock(predictions->mutex);
    predictions->assetMessage = "Asset not found (sound classification).";
  }
  // The load error outranks RUNNING, although the analyser is still subscribed to the input.
  EXPECT_EQ(analyzer->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Asset not found (sound classification)."}));
  device->uninstallComponent(BaseKind::INPUT);
  // The asset message is still set, so this also shows that the missing input is checked first.
  EXPECT_EQ(analyzer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing input component"}));
}

TEST_F(AudioAnalyzerComponentTest, DisablingPublishesSilenceAndClearsTheBrowser) {
  analyzer->setEnabled(true);
  analyzer->handlePredictionResult(scored({{AudioLabel::SPEECH, 0.9f}}), nullptr);
  EXPECT_EQ(analyzer->currentLabel(), AudioLabel::SPEECH);
  // Drops what enabling published, so that the single result counted below comes from the
  // disabling.
  clearRecords();
  analyzer->setEnabled(false);
  EXPECT_EQ(analyzer->currentLabel(), AudioLabel::SILENCE);
  {
    std::lock_guard lock(predictions->mutex);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (AudioAnalyzerResult{AudioLabel::SILENCE, 0.0}));
  }
  EXPECT_EQ(labelEvents().back(), (AudioLabelEventDto{4, {}}));

  // A window that was being classified when the analyser stopped leaves no label behind.
  analyzer->handlePredictionResult(scored({{AudioLabel::SPEECH, 0.9f}}), nullptr);
  EXPECT_EQ(analyzer->currentLabel(), AudioLabel::SILENCE);
  EXPECT_EQ(labelEvents().back(), (AudioLabelEventDto{4, {}}));
}

TEST(AudioAnalyzerValuesTest, TextsEqualityAndSettings) {
  EXPECT_EQ((AudioAnalyzerResult{AudioLabel::SPEECH, 0.5}).toString(), "AudioAnalyzerResult[label=SPEECH, level=0.5]");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN never equals itself under plain comparison; the result's own operator treats two NaN
  // levels as the same.
  EXPECT_EQ((AudioAnalyzerResult{AudioLabel::NOISE, nan}), (AudioAnalyzerResult{AudioLabel::NOISE, nan}));
  EXPECT_NE((AudioAnalyzerResult{AudioLabel::NOISE, 0.5}), (AudioAnalyzerResult{AudioLabel::SPEECH, 0.5}));
  auto settings = AudioAnalyzerSettings::fromJson(nlohmann::ordered_json::object());
  // Compares the pointers: reading settings returns the shared default instance, not an equal
  // copy.
  EXPECT_EQ(settings, AudioAnalyzerSettings::defaults());
  EXPECT_EQ(settings->toJson().dump(), "{}");
  EXPECT_EQ(settings->toString(), "AudioAnalyzerSettings[]");
  EXPECT_THROW(AudioAnalyzerSettings::fromJson(nlohmann::ordered_json::array()), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::components
