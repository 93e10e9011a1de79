/*
 * Checks the audio WebSocket from its parts up to the whole. The send buffer, the WAVE encoding
 * and the session state are tested alone with fixed inputs. The endpoint then runs on a real
 * server over a scripted capture, and the overload rules run without a server, against a
 * connection whose sends never complete and a clock that the test controls. Work on other threads
 * is awaited by polling, up to 1000 times 10 ms, so a failure shows as a failed expectation and
 * not as a hang.
 */
#include "rest/stream/audio_stream_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "audio/testing/scripted_port_audio.h"
#include "components/inputs/audio/audio_input_component.h"
#include "components/inputs/audio/audio_input_components.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "live/testing/recording_state_streaming_service.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::rest::stream {
namespace {

using namespace std::chrono_literals;
using Result = AudioSessionSendBuffer::EnqueueResult;

// Reads lowest byte first by starting at the highest. The cast matters where char is signed: byte
// 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the bytes read before it.
std::uint32_t uint32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Copies the bits instead of converting the number, so the comparison with the original sample is
// exact.
float floatAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t bits = uint32At(bytes, offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(AudioSessionSendBufferTest, DropsTheOldestWaitingChunkAndCountsDropsPerWindow) {
  AudioSessionSendBuffer buffer;
  // A default result means that nothing was dropped and the total is still 0.
  EXPECT_EQ(buffer.enqueue("first", 0), Result{});
  ASSERT_EQ(buffer.startNextSend(), "first");
  EXPECT_EQ(buffer.startNextSend(), std::nullopt);  // one in flight at a time
  // "first" is in flight and takes no place in the queue, so exactly 24 more fit without a drop.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(buffer.enqueue("c" + std::to_string(i), 1), Result{});

  // The fields are dropped, first drop in window, overloaded and total. This 25th waiting chunk
  // pushes out c0.
  EXPECT_EQ(buffer.enqueue("c24", 2), (Result{true, true, false, 1}));
  EXPECT_EQ(buffer.waiting(), 24u);
  // Pushes out c1 in the same window, so it is no longer the window's first drop.
  EXPECT_EQ(buffer.enqueue("c25", 3), (Result{true, false, false, 2}));
  buffer.finishSend();
  EXPECT_EQ(buffer.startNextSend(), "c2");  // c0 and c1 went

  // A new window begins 5 s after the first chunk: its first drop is reported again.
  buffer.enqueue("c26", 4);
  // 23 chunks waited after c2 was taken and c26 filled the queue again, so c27 pushes out c3. The
  // window count restarts while the total goes on to 3.
  EXPECT_EQ(buffer.enqueue("c27", AudioSessionSendBuffer::kWindowNanos), (Result{true, true, false, 3}));
  // Drops 2 to 95 of the new window, all still under the threshold.
  for (int i = 2; i <= 95; ++i) {
    auto result = buffer.enqueue("d", AudioSessionSendBuffer::kWindowNanos + i);
    EXPECT_FALSE(result.overloaded) << i;
  }
  EXPECT_TRUE(buffer.enqueue("d", AudioSessionSendBuffer::kWindowNanos + 96).overloaded);  // the 96th of the window

  buffer.clear();
  EXPECT_EQ(buffer.waiting(), 0u);
  EXPECT_EQ(buffer.startNextSend(), std::nullopt);
  // The queue is empty, so nothing is dropped here; the total has survived the clear: 2 drops in
  // the first window and 96 in the second.
  EXPECT_EQ(buffer.enqueue("e", AudioSessionSendBuffer::kWindowNanos + 97).droppedTotal, 98);
}

TEST(AudioWaveTest, AChunkIsACompleteFloatMonoWaveFile) {
  // The length of six blocks of 2600 samples. Only the first and last sample are set, which shows
  // that the data starts right after the header and runs to the end of the file.
  std::vector<float> samples(15600, 0.0f);
  samples[0] = 0.5f;
  samples[15599] = -1.0f;
  auto wav = AudioStreamResource::encodeAsWav(samples);
  ASSERT_EQ(wav.size(), 62444u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(uint32At(wav, 4), 62436u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(uint32At(wav, 16), 16u);
  // Two 16-bit fields read as one number: format 3 in the low half, channel count 1 in the high
  // half.
  EXPECT_EQ(uint32At(wav, 20), 0x00010003u);  // IEEE float, one channel
  EXPECT_EQ(uint32At(wav, 24), 16000u);
  EXPECT_EQ(uint32At(wav, 28), 64000u);
  EXPECT_EQ(uint32At(wav, 32), 0x00200004u);  // 4 bytes a frame, 32 bits a sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(uint32At(wav, 40), 62400u);
  EXPECT_EQ(floatAt(wav, 44), 0.5f);
  EXPECT_EQ(floatAt(wav, 44 + 4 * 15599), -1.0f);
  // Two blocks, as a capture that ends mid-group might leave: 5200 * 4 + 44.
  EXPECT_EQ(AudioStreamResource::encodeAsWav(std::vector<float>(5200)).size(), 20844u);
}

TEST(AudioStreamSessionStateTest, ASubscriptionAttachedAfterTheCloseIsCancelledAtOnce) {
  AudioStreamSessionState state;
  auto first = std::make_shared<runtime::SubscriptionState>();
  EXPECT_TRUE(state.attach(first));
  state.sendBuffer().enqueue("x", 0);
  state.close();
  // Closing again must change nothing.
  state.close();
  EXPECT_FALSE(first->isActive());
  EXPECT_EQ(state.sendBuffer().waiting(), 0u);
  auto late = std::make_shared<runtime::SubscriptionState>();
  // The caller learns from the false result that the session has ended, and the late subscription
  // is already cancelled.
  EXPECT_FALSE(state.attach(late));
  EXPECT_FALSE(late->isActive());
}

// The endpoint on a real server, over a device whose audio input captures from a scripted library.
class AudioWebSocketTest : public http::testing::ServerTest {
 protected:
  void SetUp() override {
    api->addHostApi("ALSA");
    api->addDevice({"Mic", 0, 2, 16000});
    // Channel 0 is silent and channel 1 counts, so a chunk taken from the wrong channel would
    // show.
    api->setSamples([](long frame, int channel) { return channel == 1 ? static_cast<float>(frame % 1000) : 0.0f; });
    // Slows the scripted capture, which would otherwise not be held back by a real device's pace.
    api->onRead([](int) { std::this_thread::sleep_for(1ms); });
    components::registerAudioInputComponent(bench.factory, {inputs, states, clock, scheduler, api});
    device = bench.registry.createDevice();
    path = "/audio/" + std::to_string(device->getId());
    resource = std::make_shared<AudioStreamResource>(bench.registry, inputs, clock, scheduler);
    // The parameter name must be the one that open() reads from the request.
    router().addWebSocket("/audio/{deviceId}", resource);
    port = start();
  }
  // The resource closes first, ending its sessions and any capture hosted on its pool, before the
  // component and the server go. Not every test installs a component, hence the check.
  void TearDown() override {
    resource->close();
    if (auto input = device->getComponent<components::AudioInputComponent>(devices::BaseKind::INPUT))
      input->onUninstall();
    ServerTest::TearDown();
  }

  // Selects channel 1, the counting one. Without a descriptor the component is installed and
  // enabled but has no input selected.
  std::shared_ptr<components::AudioInputComponent> installAudioInput(
      std::optional<audio::AudioInputDescriptor> descriptor) {
    device->installNewDeviceComponent(devices::ComponentId::INPUT_AUDIO, bench.factory);
    auto component = device->getComponent<components::AudioInputComponent>(devices::BaseKind::INPUT);
    component->setSettings(std::make_shared<const components::AudioInputComponentSettings>(std::move(descriptor), 1));
    component->setEnabled(true);
    return component;
  }
  // Names the device and host API that SetUp registers with the scripted library.
  audio::AudioInputDescriptor mic() const { return audio::AudioInputDescriptor("Mic", "ALSA", 2, true, api); }

  devices::testing::LogCapture log;
  std::shared_ptr<audio::testing::ScriptedPortAudio> api = std::make_shared<audio::testing::ScriptedPortAudio>();
  devices::testing::DeviceTestBench bench;
  devices::InputManager inputs;
  live::testing::RecordingStateStreamingService states;
  core::Stopwatch clock;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "audio-ws-test", .threads = 1});
  std::shared_ptr<devices::Device> device;
  std::shared_ptr<AudioStreamResource> resource;
  std::uint16_t port = 0;
  std::string path;
};

// Covers an unknown id, an id that is no number, a device without the component and, last, a
// component without a selected input.
TEST_F(AudioWebSocketTest, SocketsThatCannotBeServedAreClosedWithTheirReason) {
  struct Case {
    std::string target;
    std::string reason;
  };
  for (const auto& [target, reason] : std::vector<Case>{
           {"/audio/99", "Device not found"}, {"/audio/x5", "Device not found"}, {path, "No audio input component"}}) {
    http::testing::TestWebSocket browser(port, target);
    // The handshake succeeds even for a refused target; the refusal follows as a close with code
    // and reason, which a client can read.
    ASSERT_FALSE(browser.handshakeError()) << target;
    EXPECT_FALSE(browser.receive()) << target;
    EXPECT_EQ(browser.closeCode(), 1008) << target;
    EXPECT_EQ(browser.closeReason(), reason) << target;
  }
  installAudioInput(std::nullopt);
  http::testing::TestWebSocket browser(port, path);
  EXPECT_FALSE(browser.receive());
  EXPECT_EQ(browser.closeReason(), "No audio input selected");
  EXPECT_EQ(resource->sessionCount(), 0u);
}

TEST_F(AudioWebSocketTest, StreamsSixBlocksOfTheChosenChannelPerMessageUntilTheInputIsDisabled) {
  auto component = installAudioInput(mic());
  http::testing::TestWebSocket browser(port, path);
  ASSERT_FALSE(browser.handshakeError());
  // Text from the client is only logged and must not disturb the stream.
  browser.send("hello");
  auto message = browser.receive();
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->second) << "a binary message";
  ASSERT_EQ(message->first.size(), 62444u);
  // Channel 1 counts frames modulo 1000; consecutive samples step by one within a chunk.
  float first = floatAt(message->first, 44);
  // The remainder covers a chunk that starts at 999, whose next sample is 0.
  EXPECT_EQ(floatAt(message->first, 48), std::fmod(first + 1.0f, 1000.0f));
  // A second message proves that the completion of the first send started another.
  ASSERT_TRUE(browser.receive());
  EXPECT_FALSE(log.matching("Received from client: hello").empty());

  // The stream notices this when its next group is complete.
  component->setEnabled(false);
  std::optional<std::pair<std::string, bool>> next;
  // Chunks sent before the close may still arrive, so they are read until the socket ends.
  while ((next = browser.receive())) {
  }
  EXPECT_EQ(browser.closeCode(), 1000);
  EXPECT_EQ(browser.closeReason(), "Audio input component disabled.");
  // No waiting is needed: the session is removed before its socket is closed.
  EXPECT_EQ(resource->sessionCount(), 0u);
}

TEST_F(AudioWebSocketTest, AClientThatLeavesEndsOnlyItsOwnSubscription) {
  auto component = installAudioInput(mic());
  std::atomic<int> frames{0};
  // A second listener on the component's own stream, which must outlast the browser's.
  auto subscription = component->getAudioStream().subscribe([&](const input::AudioFrame&) { ++frames; });
  {
    http::testing::TestWebSocket browser(port, path);
    ASSERT_TRUE(browser.receive());
    browser.close();
  }
  // The server handles the client's close on its own time, so the count is polled.
  for (int i = 0; i < 1000 && resource->sessionCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(resource->sessionCount(), 0u);
  // Read after the session has gone, so any further growth comes from a capture that is still
  // running.
  int before = frames.load();
  for (int i = 0; i < 1000 && frames.load() <= before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(frames.load(), before) << "the component still hears its input";
}

}  // namespace
}  // namespace tavo::rest::stream

namespace tavo::rest::stream {
namespace {

// A client whose sends never finish: one chunk stays in flight, the rest wait and are dropped.
class StuckConnection final : public http::WebSocketConnection {
 public:
  // Supplies the path parameter that a router would have filled in.
  explicit StuckConnection(std::int64_t deviceId) { request_.pathParams["deviceId"] = std::to_string(deviceId); }

  // Fixed, so that the log lines can be matched. Two of these connections can exist together,
  // since each resource keeps its own session map.
  std::uint64_t id() const override { return 77; }
  const http::Request& request() const override { return request_; }
  http::EnqueueOutcome sendText(std::string) override { return http::EnqueueOutcome::Queued; }
  http::EnqueueOutcome sendText(std::string, std::function<void(const std::string&)>) override {
    return http::EnqueueOutcome::Queued;
  }
  http::EnqueueOutcome sendBinary(std::string) override { return http::EnqueueOutcome::Queued; }
  void sendBinary(std::string, std::function<void(bool)> done) override {
    std::lock_guard lock(mutex_);
    // Keeping the callback unanswered means finishSend is never reached and the first chunk stays
    // in flight.
    pending_.push_back(std::move(done));  // never answered while the test runs
  }
  void close(std::uint16_t code, std::string reason) override {
    std::lock_guard lock(mutex_);
    // The first close wins, so the reason that the test reads is not replaced by a later one.
    if (!open_) return;
    open_ = false;
    code_ = code;
    reason_ = std::move(reason);
  }
  bool isOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::size_t droppedMessages() const override { return 0; }
  std::string closeReason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  http::Request request_;
  // The capture's thread sends and closes while the test's thread polls isOpen.
  mutable std::mutex mutex_;
  std::vector<std::function<void(bool)>> pending_;
  bool open_ = true;
  std::uint16_t code_ = 0;
  std::string reason_;
};

// A clock that moves `step` nanoseconds at every reading.
class SteppingClock final : public core::Stopwatch {
 public:
  explicit SteppingClock(std::int64_t step) : step_(step) {}
  // One atomic step that returns the new value, so concurrent readers each get a reading of their
  // own. A step of 0 stops the clock.
  std::int64_t nanoTime() const override { return now_ += step_; }

 private:
  std::int64_t step_;
  mutable std::atomic<std::int64_t> now_{0};
};

// Calls the resource's handler methods directly, with no server between them and the test.
class AudioSocketOverloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api->addHostApi("ALSA");
    api->addDevice({"Mic", 0, 1, 16000});
    // The component gets an ordinary clock; only the resource under test runs on the stepping one.
    components::registerAudioInputComponent(bench.factory, {inputs, states, componentClock, scheduler, api});
    device = bench.registry.createDevice();
    device->installNewDeviceComponent(devices::ComponentId::INPUT_AUDIO, bench.factory);
    component = device->getComponent<components::AudioInputComponent>(devices::BaseKind::INPUT);
    component->setSettings(std::make_shared<const components::AudioInputComponentSettings>(
        audio::AudioInputDescriptor("Mic", "ALSA", 1, true, api), 0));
    component->setEnabled(true);
  }
  void TearDown() override { component->onUninstall(); }

  devices::testing::LogCapture log;
  std::shared_ptr<audio::testing::ScriptedPortAudio> api = std::make_shared<audio::testing::ScriptedPortAudio>();
  devices::testing::DeviceTestBench bench;
  devices::InputManager inputs;
  live::testing::RecordingStateStreamingService states;
  core::Stopwatch componentClock;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "audio-ws-test", .threads = 1});
  std::shared_ptr<devices::Device> device;
  std::shared_ptr<components::AudioInputComponent> component;
};

// One chunk is in flight and 24 wait, so the 26th chunk causes the first drop, the 75th the 50th
// drop and the 121st the 96th.
TEST_F(AudioSocketOverloadTest, ASlowClientIsToldEveryFiftyDropsAndCutOffAtNinetySixInOneWindow) {
  // A new window every few chunks: drops are counted, but never 96 in one window.
  SteppingClock fast(AudioSessionSendBuffer::kWindowNanos / 4);
  auto resource = std::make_shared<AudioStreamResource>(bench.registry, inputs, fast, scheduler);
  auto client = std::make_shared<StuckConnection>(device->getId());
  resource->onOpen(client);
  for (int i = 0; i < 1000 && log.matching("Dropped 150 audio chunks").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(log.matching("Dropped 50 audio chunks for session 77").size(), 1u);
  EXPECT_EQ(log.matching("Dropped 100 audio chunks for session 77").size(), 1u);
  EXPECT_EQ(log.matching("Dropped 150 audio chunks for session 77").size(), 1u);
  // Drops between the multiples of 50 must not be logged.
  EXPECT_TRUE(log.matching("Dropped 51 ").empty());
  EXPECT_TRUE(client->isOpen());
  // Ends the first session's subscription before the second part starts.
  resource->onClose(client, 1000);

  // One window for everything: the 96th drop ends the session.
  SteppingClock still(0);
  auto strict = std::make_shared<AudioStreamResource>(bench.registry, inputs, still, scheduler);
  auto slow = std::make_shared<StuckConnection>(device->getId());
  strict->onOpen(slow);
  for (int i = 0; i < 1000 && slow->isOpen(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slow->closeReason(), "Audio stream overload: client cannot keep up with real-time audio");
  EXPECT_EQ(strict->sessionCount(), 0u);
  EXPECT_FALSE(
      log.matching("Audio stream queue overloaded for session 77. Started dropping oldest audio chunks.").empty());
  // Both resources refer to clocks local to this test, so their sessions and pools are stopped
  // while those still exist.
  resource->close();
  strict->close();
}

}  // namespace
}  // namespace tavo::rest::stream
