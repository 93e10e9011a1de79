#include "audio/audio_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_input_descriptor.h"
#include "audio/testing/scripted_port_audio.h"
#include "input/testing/captured_log.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::audio {
namespace {

using testing::ScriptedPortAudio;

struct Captured {
  std::vector<AudioBlock> blocks;
  std::string error;
  bool completed = false;
};

class AudioInputTest : public ::testing::Test {
 protected:
  // One device on an ALSA host API; `reads` blocks are captured before the input is closed from the read hook.
  std::shared_ptr<AudioInput> makeInput(int channels, double defaultRate) {
    api->addHostApi("ALSA");
    api->addDevice({"Mic", 0, channels, defaultRate, 0.02});
    return std::make_shared<AudioInput>(api, 0);
  }

  Captured capture(const std::shared_ptr<AudioInput>& input, int reads) {
    api->onRead([input, reads](int read) {
      if (read == reads) input->close();
    });
    Captured captured;
    runtime::Observer<AudioBlock> observer;
    observer.onNext = [&captured](const AudioBlock& block) { captured.blocks.push_back(block); };
    observer.onError = [&captured](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        captured.error = e.what();
      }
    };
    observer.onComplete = [&captured] { captured.completed = true; };
    // The capture runs on the subscribing thread: subscribe returns once it has ended.
    auto subscription = input->getStream(scheduler->clock(), scheduler).subscribe(observer);
    return captured;
  }

  std::shared_ptr<ScriptedPortAudio> api = std::make_shared<ScriptedPortAudio>();
  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  input::testing::CapturedLog log;
};

TEST(AudioInputBlockSizeTest, FramesPerBlockFollowTheRate) {
  struct Case {
    double rate;
    int frames;
  };
  for (auto [rate, frames] :
       std::vector<Case>{{8000, 1300}, {16000, 2600}, {16001, 2600}, {22050, 3583}, {44100, 7166}, {48000, 7800}}) {
    EXPECT_EQ(AudioInput::calculateInputSamplesPerFrame(rate), frames) << rate;
  }
  EXPECT_THROW(AudioInput::calculateInputSamplesPerFrame(0), std::invalid_argument);
  EXPECT_THROW(AudioInput::calculateInputSamplesPerFrame(-1), std::invalid_argument);
  EXPECT_FALSE(AudioInput::needsDownsampling(16000.0000001));
  EXPECT_TRUE(AudioInput::needsDownsampling(16001));
}

TEST(AudioInputSplitTest, BadArgumentsAreRefusedWithTheirMessages) {
  std::vector<float> six(6);
  struct Case {
    int channels;
    int frames;
    const char* message;
  };
  for (auto [channels, frames, message] : std::vector<Case>{{0, 3, "Channel count must be greater than 0"},
                                                            {2, 0, "Input samples per channel must be greater than 0"},
                                                            {2, 4, "Interleaved buffer has unexpected size: 6"}}) {
    try {
      AudioInput::interleavedToTargetRateChannelBuffers(six, channels, frames);
      ADD_FAILURE() << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(AudioInputSplitTest, AWholeBlockIsCopiedAndOthersInterpolatedEndToEnd) {
  std::vector<float> interleaved(2600 * 2);
  for (int s = 0; s < 2600; ++s) {
    interleaved[s * 2] = static_cast<float>(s);
    interleaved[s * 2 + 1] = -static_cast<float>(s);
  }
  auto copied = AudioInput::interleavedToTargetRateChannelBuffers(interleaved, 2, 2600);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ((*copied[0])[2599], 2599.0f);
  EXPECT_EQ((*copied[1])[17], -17.0f);

  std::vector<float> slow(1300);
  for (int s = 0; s < 1300; ++s) slow[s] = static_cast<float>(s) / 1299.0f;
  auto up = AudioInput::interleavedToTargetRateChannelBuffers(slow, 1, 1300);
  ASSERT_EQ(up[0]->size(), 2600u);
  EXPECT_EQ(up[0]->front(), slow.front());
  EXPECT_EQ(up[0]->back(), slow.back());

  std::vector<float> fast(7800);
  for (int s = 0; s < 7800; ++s) fast[s] = static_cast<float>(s);
  auto down = AudioInput::interleavedToTargetRateChannelBuffers(fast, 1, 7800);
  // Output i sits at input position i * 7799 / 2599.
  const double position = 1000.0 * 7799.0 / 2599.0;
  EXPECT_FLOAT_EQ((*down[0])[1000], static_cast<float>(position));
  EXPECT_EQ(down[0]->back(), 7799.0f);
}

TEST_F(AudioInputTest, ADeviceAt16000IsCopiedBlockByBlockWithEveryStreamCallOnTheCaptureThread) {
  auto input = makeInput(2, 44100);
  api->setSamples([](long frame, int channel) { return static_cast<float>(frame) * (channel == 0 ? 1.0f : -1.0f); });
  EXPECT_EQ(log.matching("Audio stream has 2 channels; Host API: ALSA; default sampling rate: 44100.0").size(), 1u);

  auto captured = capture(input, 3);
  ASSERT_EQ(captured.blocks.size(), 3u);
  EXPECT_TRUE(captured.completed);
  EXPECT_EQ((*captured.blocks[1][0])[0], 2600.0f);
  EXPECT_EQ((*captured.blocks[2][1])[5], -5205.0f);
  EXPECT_EQ(api->readFrames(), (std::vector<unsigned long>{2600, 2600, 2600}));
  EXPECT_EQ(input->getSampleRate(), 16000.0);
  EXPECT_TRUE(log.matching("Downsampling").empty());
  EXPECT_EQ(log.matching("New audio source: Mic").size(), 1u);
  EXPECT_EQ(log.matching("Closing audio stream Mic").size(), 1u);
  EXPECT_TRUE(input->isClosed());

  std::set<std::thread::id> streamThreads;
  for (const auto& call : api->calls()) {
    if (call.name.find("Stream") != std::string::npos) streamThreads.insert(call.thread);
  }
  EXPECT_EQ(streamThreads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(api->openStreams(), 0);
}

TEST_F(AudioInputTest, ARefused16000FallsBackToTheDefaultRateAndResamples) {
  auto input = makeInput(1, 48000);
  api->refuseRate(16000, paInvalidSampleRate, "Invalid sample rate");
  auto captured = capture(input, 2);
  ASSERT_EQ(captured.blocks.size(), 2u);
  EXPECT_EQ(api->openedRates(), (std::vector<double>{16000, 48000}));
  EXPECT_EQ(api->readFrames(), (std::vector<unsigned long>{7800, 7800}));
  EXPECT_EQ(log.matching("Failed to open audio stream at 16000 Hz. Trying default sample rate 48000.000000 Hz.").size(),
            1u);
  EXPECT_EQ(log.matching("Downsampling audio stream from 48000.0 Hz to 16000 Hz").size(), 1u);
  EXPECT_EQ(log.matching("Sample rate: 48000.0").size(), 1u);
}

TEST_F(AudioInputTest, ARateJustOff16000LogsDownsamplingYetCopies) {
  auto input = makeInput(1, 44100);
  api->setReportedRate(16001);
  api->setSamples([](long frame, int) { return static_cast<float>(frame); });
  auto captured = capture(input, 1);
  ASSERT_EQ(captured.blocks.size(), 1u);
  EXPECT_EQ((*captured.blocks[0][0])[1234], 1234.0f);
  EXPECT_EQ(log.matching("Downsampling audio stream from 16001.0 Hz to 16000 Hz").size(), 1u);
}

TEST_F(AudioInputTest, RefusedOpeningsFailTheStreamWithBothMessagesAndNoClosingLine) {
  struct Case {
    double defaultRate;
    std::string secondText;
    std::string message;
  };
  for (const auto& [defaultRate, secondText, message] : std::vector<Case>{
           {16000, "", "Failed to open audio stream at 16000 Hz: Device unavailable"},
           {44100, "Busy",
            "Failed to open audio stream at 16000 Hz (Device unavailable) and at default sample rate 44100.0 Hz "
            "(Busy)"},
           // A refusal without text is named by its kind.
           {44100, " ",
            "Failed to open audio stream at 16000 Hz (Device unavailable) and at default sample rate 44100.0 Hz "
            "(PortAudioError)"}}) {
    api = std::make_shared<ScriptedPortAudio>();
    auto input = makeInput(1, defaultRate);
    api->refuseRate(16000, paDeviceUnavailable, "Device unavailable");
    api->refuseRate(44100, paInternalError, secondText);
    auto captured = capture(input, 1);
    EXPECT_EQ(captured.error, message);
    EXPECT_TRUE(captured.blocks.empty());
    EXPECT_EQ(api->openedRates().size(), defaultRate == 16000 ? 1u : 2u);
  }
  EXPECT_TRUE(log.matching("Closing audio stream").empty());
}

TEST_F(AudioInputTest, AFailureAfterOpeningEndsTheStreamNormallyAndClosesTheDevice) {
  auto input = makeInput(1, 16000);
  api->setReadResult(1, paInputOverflowed);
  api->setReadResult(3, paUnanticipatedHostError);
  auto captured = capture(input, 10);
  EXPECT_EQ(captured.blocks.size(), 2u);  // an overflow indication is not a failure
  EXPECT_TRUE(captured.completed);
  EXPECT_TRUE(captured.error.empty());
  EXPECT_EQ(log.matching("Closing audio stream Mic").size(), 1u);
  auto names = api->callNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "stopStream"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "closeStream"), 1);
}

TEST_F(AudioInputTest, AClosedInputRunAgainOpensAndClosesWithoutABlock) {
  auto input = makeInput(1, 16000);
  input->close();
  auto captured = capture(input, 100);
  EXPECT_TRUE(captured.blocks.empty());
  EXPECT_TRUE(captured.completed);
  auto names = api->callNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "openStream"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "readStream"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "closeStream"), 1);
}

TEST_F(AudioInputTest, DescriptorsConnectByExactNamesAndMatchOnlyTheirChannelCount) {
  api->addHostApi("ALSA");
  api->addHostApi("Windows DirectSound", paDirectSound);
  api->addDevice({"Mic", 0, 2});
  api->addDevice({"Speaker", 0, 0});
  api->addDevice({"Line", 1, 1});

  AudioInputDescriptor mic("Mic", "ALSA", 2, true, api);
  auto connected = mic.connect();
  ASSERT_TRUE(connected);
  EXPECT_TRUE(mic.matches(*connected));
  EXPECT_EQ(connected->toString(), "AudioSource{name='Mic'}");
  // A stale channel count still connects, with the device's count, but does not match what it connected.
  AudioInputDescriptor stale("Mic", "ALSA", 1, true, api);
  auto staleInput = stale.connect();
  ASSERT_TRUE(staleInput);
  EXPECT_FALSE(stale.matches(*staleInput));
  // A stored device of a host API that listing leaves out still connects.
  EXPECT_TRUE(AudioInputDescriptor("Line", "Windows DirectSound", 1, false, api).connect());

  EXPECT_FALSE(AudioInputDescriptor("mic", "ALSA", 2, true, api).connect());
  EXPECT_FALSE(AudioInputDescriptor("Speaker", "ALSA", 0, true, api).connect());
  EXPECT_TRUE(log.matching("not found").empty());
  EXPECT_FALSE(AudioInputDescriptor("Mic", "JACK", 2, true, api).connect());
  EXPECT_TRUE(log.matching("Host API 'JACK' not found").empty()) << "the component's failure log tells it";
  EXPECT_EQ(AudioInputDescriptor("Mic", "JACK", 2, true, api).getHostApiIndex(), -1);
  EXPECT_EQ(AudioInputDescriptor("Line", "Windows DirectSound", 2, true, api).getHostApiIndex(), 1);
  EXPECT_THROW(AudioInputDescriptor(std::nullopt, "ALSA", 2, true, api).connect(), std::invalid_argument);
}

TEST(AudioInputDescriptorTest, ValueJsonAndTextForm) {
  AudioInputDescriptor mic("Mic 1", "ALSA", 2, true);
  EXPECT_EQ(mic.toString(), "AudioInputDescriptor{name='Mic 1', hostApi='ALSA', channels=2, isDefaultHostApi=true}");
  nlohmann::ordered_json json = mic;
  EXPECT_EQ(json.dump(), R"({"name":"Mic 1","hostApi":"ALSA","channels":2,"isDefaultHostApi":true})");
  EXPECT_EQ(audioInputDescriptorFromJson(json), mic);
  EXPECT_EQ(audioInputDescriptorFromJson(json).hashCode(), mic.hashCode());
  EXPECT_FALSE(AudioInputDescriptor("Mic 1", "ALSA", 2, false) == mic);
  EXPECT_FALSE(AudioInputDescriptor("Mic  1", "ALSA", 2, true) == mic);
  EXPECT_TRUE(AudioInputDescriptor(std::nullopt, "ALSA", 2, true) ==
              AudioInputDescriptor(std::nullopt, "ALSA", 2, true));
  auto none = audioInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"name":null})"));
  EXPECT_FALSE(none.getName().has_value());
  EXPECT_EQ(none.channels(), 0);
  EXPECT_THROW(audioInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"name":5})")), std::invalid_argument);
  EXPECT_THROW(audioInputDescriptorFromJson(nlohmann::ordered_json::parse(R"([])")), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::audio
