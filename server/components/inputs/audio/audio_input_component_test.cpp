/*
 * Drives the audio input through its public methods against a scripted PortAudio, from the factory
 * to frames, live levels, feedback and log lines. Opening happens on the test's own thread, so its
 * feedback can be checked at once; whatever the capture delivers comes from an executor thread and
 * has to be waited for with eventually. The fixture installs the component disabled and without a
 * device, and each test then configures and enables it.
 */
#include "components/inputs/audio/audio_input_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/testing/scripted_port_audio.h"
#include "components/device_core.h"
#include "components/inputs/audio/audio_input_components.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_recorder.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::components {

using devices::InputManager;
namespace {

using namespace std::chrono_literals;
using audio::AudioInputDescriptor;
using Announced = std::vector<std::string>;

// Polls up to 1000 times, 10 ms apart, so it gives up after about 10 s, with one last check at the
// end. The condition runs on the test's thread while the capture delivers on another, so it should
// read only atomics or locked state.
template <typename Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// An audio input built by the factory on a device, capturing from a scripted library that paces its reads.
class AudioInputComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api->addHostApi("ALSA");
    api->addDevice({"Mic", 0, 2, 16000});
    // The channels differ in level, so a test can tell which one was taken: channel 0 has an RMS
    // of 0.5, channel 1 alternates between -0.25 and 0.25 and has 0.25.
    api->setSamples([](long frame, int channel) { return channel == 0 ? 0.5f : (frame % 2 ? 0.25f : -0.25f); });
    api->onRead([](int) { std::this_thread::sleep_for(2ms); });
    // Registration has to precede the installation below, which builds the component through this
    // factory.
    registerAudioInputComponent(bench.factory, {inputs, states, clock, scheduler, api});
    device = Device::create(4, "Lectern", std::nullopt, bench.registry);
    // Listens before the component is installed, so the first OFF is recorded as well.
    bench.registry.registerComponentDependencyListener(4, recorder);
    device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
    component = device->getComponent<AudioInputComponent>(BaseKind::INPUT);
  }
  // Ends the capture before the fixture's members go. A test may have uninstalled already, and the
  // second call is harmless to the executor, which is shut down once.
  void TearDown() override { component->onUninstall(); }

  // On an enabled component this reopens the input at once; on a disabled one it opens nothing.
  void configure(std::optional<AudioInputDescriptor> descriptor, int channel) {
    component->setSettings(std::make_shared<const AudioInputComponentSettings>(std::move(descriptor), channel));
  }
  AudioInputDescriptor mic(int channels = 2) const { return AudioInputDescriptor("Mic", "ALSA", channels, true, api); }
  // Picks the audio levels out of all recorded live states, in the order they were recorded.
  std::vector<double> levels() const {
    std::vector<double> found;
    for (const auto& state : states.states()) {
      if (auto* level = std::get_if<live::AudioLevelStateDto>(&state)) found.push_back(level->level);
    }
    return found;
  }

  std::shared_ptr<audio::testing::ScriptedPortAudio> api = std::make_shared<audio::testing::ScriptedPortAudio>();
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  live::testing::RecordingStateStreamingService states;
  core::Stopwatch clock;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "audio-test", .threads = 1});
  std::shared_ptr<devices::testing::FeedbackRecorder> recorder =
      std::make_shared<devices::testing::FeedbackRecorder>(ComponentId::INPUT_AUDIO);
  std::shared_ptr<Device> device;
  std::shared_ptr<AudioInputComponent> component;
};

TEST_F(AudioInputComponentTest, FeedbackFollowsEnableAndSettingsWithoutOpeningAnythingUntilNeeded) {
  EXPECT_EQ(recorder->take().back(), "OFF");  // installing announces, and so does the device
  component->setEnabled(true);
  // No LOADING here: the missing descriptor is noticed before any attempt to open.
  EXPECT_EQ(recorder->take(), Announced{"ERROR: Please select an input."});
  configure(AudioInputDescriptor("Nope", "ALSA", 2, true, api), 0);
  EXPECT_EQ(recorder->take(),
            (Announced{"LOADING", "ERROR: Failed to open input: The audio device \"Nope\" (ALSA) was not found"}));
  component->setEnabled(false);
  EXPECT_EQ(recorder->take(), Announced{"OFF"});
  EXPECT_TRUE(api->openedRates().empty());
}

TEST_F(AudioInputComponentTest, FramesCarryTheChosenChannelWithItsLevelAndTheLiveLevelInDecibels) {
  std::atomic<int> frames{0};
  std::atomic<double> lastLevel{0};
  auto subscription = component->getAudioStream().subscribe([&](const input::AudioFrame& frame) {
    if (frame.frame().size() == 2600) ++frames;
    lastLevel = frame.level();
  });
  configure(mic(), 1);
  component->setEnabled(true);
  // Needs no waiting, because RUNNING is set on this thread before the capture is handed to the
  // executor.
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);
  ASSERT_TRUE(eventually([&] { return frames.load() >= 3 && levels().size() >= 3; }));
  // Every sample of channel 1 squares to 0.0625, so the mean is 0.0625 and its root 0.25. Channel
  // 0 would have given 0.5.
  EXPECT_DOUBLE_EQ(lastLevel.load(), 0.25);
  EXPECT_NEAR(levels().front(), 20.0 * std::log10(0.25), 1e-9);

  component->setEnabled(false);
  EXPECT_EQ(component->getFeedback().state, ComponentState::OFF);
  // Disabling waits for a delivery under way, so the count is final here. The 50 ms below would
  // fit many reads of 2 ms if the capture still delivered.
  int afterDisable = frames.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(frames.load(), afterDisable);
  // The stream stays usable: the next enable carries frames again.
  component->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return frames.load() > afterDisable; }));
}

TEST_F(AudioInputComponentTest, BlocksThatDoNotFitTheSettingsAreDroppedWithAnError) {
  struct Case {
    int descriptorChannels;
    int channel;
    std::string error;
  };
  // With two channels the valid indexes are 0 and 1, so 2 is the first beyond the end and -1 the
  // first before the start.
  for (const auto& [descriptorChannels, channel, error] : std::vector<Case>{
           {2, 2, "ERROR: Channel 2 not available"},
           {2, -1, "ERROR: Channel -1 not available"},
           // The device has two channels where the settings expect one: connects, but each block is refused.
           {1, 0, "ERROR: Audio device changed. Please reconnect."}}) {
    std::atomic<int> frames{0};
    auto subscription = component->getAudioStream().subscribe([&](const input::AudioFrame&) { ++frames; });
    configure(mic(descriptorChannels), channel);
    component->setEnabled(true);
    ASSERT_TRUE(eventually([&] {
      auto feedback = component->getFeedback();
      return feedback.state == ComponentState::ERROR;
    })) << error;
    EXPECT_EQ("ERROR: " + component->getFeedback().message.value_or(""), error);
    // Stops the deliveries before the counts are checked.
    component->setEnabled(false);
    EXPECT_EQ(frames.load(), 0) << error;
    EXPECT_TRUE(levels().empty());
    recorder->take();
  }
}

TEST_F(AudioInputComponentTest, AnEndedOrFailedCaptureStaysInTheFeedback) {
  configure(mic(), 0);
  api->setReadResult(3, paUnanticipatedHostError);
  component->setEnabled(true);
  // A failure after opening ends the capture normally.
  ASSERT_TRUE(eventually([&] { return component->getFeedback().message == "Input stream ended"; }));

  // This time the opening itself is refused. That happens while subscribing on the executor, so
  // the message comes from acceptFailure, with its own prefix instead of "Failed to open input".
  api->refuseRate(16000, paDeviceUnavailable, "Device unavailable");
  component->setEnabled(false);
  component->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::ERROR; }));
  EXPECT_EQ(component->getFeedback().message,
            "An error occurred: Failed to open audio stream at 16000 Hz: Device unavailable");
}

// A capture device that fails at every enable is logged once, then counted, until sound comes.
TEST_F(AudioInputComponentTest, ACaptureThatFailsAtEveryEnableIsLoggedOnceWithCountsUntilSoundComes) {
  struct Case {
    const char* what;
    std::function<void()> cause;
    AudioInputDescriptor descriptor;
    std::string line;
  };
  // The two cases take different paths to the log: an unknown device fails on the caller's thread
  // and is logged as "failed to open", a refused rate arrives through the stream and is logged as
  // "failed".
  const std::vector<Case> cases{
      {"not found", [] {}, AudioInputDescriptor("Nope", "ALSA", 2, true, api),
       "Input of device Lectern (4) failed to open: The audio device \"Nope\" (ALSA) was not found"},
      {"refuses to open", [this] { api->refuseRate(16000, paDeviceUnavailable, "Device unavailable"); }, mic(),
       "Input of device Lectern (4) failed: Failed to open audio stream at 16000 Hz: Device unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.cause();
    devices::testing::LogCapture log;
    // The component is disabled at this point, so configuring opens nothing and only the 12
    // attempts below are counted.
    configure(c.descriptor, 0);
    for (int attempt = 1; attempt <= 12; ++attempt) {
      // Enabled again without disabling in between, which would end the run of failures and reset
      // its count.
      component->setEnabled(true);
      ASSERT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::ERROR; }));
    }
    // Of 12 failures the first is logged in full and the tenth with its count; the eleventh and
    // twelfth add no line.
    EXPECT_EQ(log.matching("Input of device"), (std::vector<std::string>{c.line, c.line + " (10 times in a row)"}));
    EXPECT_LE(log.matching("Trying default sample rate").size(), 1u);

    api->acceptRate(16000);
    configure(mic(), 0);
    component->setEnabled(true);
    // The first good block closes the run, and only then is the total of 12 logged.
    ASSERT_TRUE(eventually([&] { return !log.matching("now over").empty(); }));
    EXPECT_EQ(log.matching("now over"), (std::vector<std::string>{c.line + " (12 times in a row, now over)"}));
    component->setEnabled(false);
    // The shared capture stays open for a while after its last subscriber. The next case needs it
    // closed, or its refused opening might not be attempted at all.
    ASSERT_TRUE(eventually([&] { return api->openStreams() == 0; })) << "the shared capture outlives its grace";
  }
}

// Removing an input while its failure lasts ends the failure's count, as switching it off does.
TEST_F(AudioInputComponentTest, RemovingAFailingInputSaysHowOftenItFailed) {
  devices::testing::LogCapture log;
  configure(AudioInputDescriptor("Nope", "JACK", 2, true, api), 0);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    component->setEnabled(true);
    ASSERT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::ERROR; }));
  }
  // Three failures are too few for a repeated line, so the count appears only because uninstalling
  // closes the run.
  component->onUninstall();
  const std::string line = "Input of device Lectern (4) failed to open: The audio device \"Nope\" (JACK) was not found";
  EXPECT_EQ(log.matching("Input of device"), (std::vector<std::string>{line, line + " (3 times in a row, now over)"}));
  EXPECT_TRUE(log.matching("Host API").empty()) << "the failure line tells it";
}

// A library fault while opening reaches the caller, shows in the feedback and leaves the input asked for.
TEST_F(AudioInputComponentTest, AFaultWhileOpeningShowsInTheFeedback) {
  configure(mic(), 0);
  api->setErrorText(paNotInitialized, "PortAudio not initialized");
  api->failCall("getDeviceCount", paNotInitialized);
  // A PortAudioError is not handled as an InputIOError, so it takes the branch that sets the
  // feedback and rethrows.
  EXPECT_THROW(component->setEnabled(true), audio::PortAudioError);
  // The flag is stored before opening and is not taken back when that fails.
  EXPECT_TRUE(component->isEnabled());
  EXPECT_EQ(component->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Failed to open input: PortAudio not initialized"}));
}

TEST_F(AudioInputComponentTest, SettingsJsonAndText) {
  auto settings = AudioInputComponentSettings::fromJson(
      nlohmann::ordered_json::parse(
          R"({"descriptor":{"name":"Mic","hostApi":"ALSA","channels":2,"isDefaultHostApi":true},"channel":1})"),
      api);
  EXPECT_EQ(settings->toString(),
            "AudioInputComponentSettings[descriptor=AudioInputDescriptor{name='Mic', hostApi='ALSA', channels=2, "
            "isDefaultHostApi=true}, channel=1]");
  // Compares the order of the keys too, as ordered_json keeps them in the order of insertion.
  EXPECT_EQ(settings->toJson().dump(),
            R"({"descriptor":{"name":"Mic","hostApi":"ALSA","channels":2,"isDefaultHostApi":true},"channel":1})");
  EXPECT_TRUE(settings->equals(AudioInputComponentSettings(mic(), 1)));
  EXPECT_EQ(settings->hashCode(), 31 * mic().hashCode() + 1);
  EXPECT_EQ(AudioInputComponentSettings::defaults()->toJson().dump(), R"({"descriptor":null,"channel":0})");
  EXPECT_EQ(AudioInputComponentSettings::defaults()->hashCode(), 0);
}

}  // namespace
}  // namespace tavo::components
