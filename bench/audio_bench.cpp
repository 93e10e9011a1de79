// What audio costs per second of sound (16000 frames, 6.15 blocks) on a real PortAudio device of ALSA's file
// plugin at 16000 Hz: the audio input component's road (shared capture stream, AudioFrame, a discarded level
// message) against a bare read-and-RMS loop on the same device; splitting blocks against a plain
// de-interleaving loop; one WAVE chunk against a memcpy of its samples.

#include <benchmark/benchmark.h>
#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_input.h"
#include "audio/audio_input_descriptor.h"
#include "audio/port_audio_service.h"
#include "components/inputs/audio/audio_input_component.h"
#include "components/inputs/audio/audio_input_components.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "live/testing/recording_state_streaming_service.h"
#include "rest/stream/audio_stream_resource.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/alsa_capture_devices.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;

// Times the component's capture path and a hand-written PortAudio loop on the same file-backed
// ALSA device, then compares block splitting and WAVE encoding with plain loops in memory. The two
// capture benchmarks share one Devices object, created when the first of them runs; the other four
// need no sound device. Both capture loops count six whole blocks of 2600 frames as a second, so
// their times compare directly.
constexpr double kBlocksPerSecond = 16000.0 / 2600.0;

// Devices made once per process: ALSA reads its configuration when PortAudio initialises.
struct Devices {
  // The order matters: the ALSA device must be configured before PortAudio initialises, or it
  // would be missing from the device list. The file holds four seconds of a sine wave at half
  // amplitude.
  Devices() {
    std::vector<float> samples(16000 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    alsa.addDevice("benchmono", alsa.writeRaw("mono.raw", samples), 1);
    audio.ensureInitialized();
  }
  audio::AudioInputDescriptor mono() { return audio::AudioInputDescriptor("benchmono", "ALSA", 1, true, audio.api()); }

  // Declared before the PortAudio service, so it is constructed first and destroyed last.
  testing::AlsaCaptureDevices alsa;
  audio::PortAudioService audio;
};

Devices& devicesOnce() {
  static Devices devices;
  return devices;
}

// A level message the sender drops, as a live stream without subscribers does.
class DiscardingStates final : public live::StateStreamingService {
 public:
  // Marking the data as used keeps the compiler from dropping the work of building the message.
  void sendStates(std::vector<live::StateDto> states) override { benchmark::DoNotOptimize(states.data()); }
};

void BM_ComponentRoadPerSecond(benchmark::State& state) {
  auto& shared = devicesOnce();
  devices::testing::DeviceTestBench bench;
  devices::InputManager inputs;
  DiscardingStates states;
  core::Stopwatch clock;
  auto scheduler = std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "bench", .threads = 1});
  components::registerAudioInputComponent(bench.factory, {inputs, states, clock, scheduler, shared.audio.api()});
  auto device = bench.registry.createDevice();
  device->installNewDeviceComponent(devices::ComponentId::INPUT_AUDIO, bench.factory);
  auto component = device->getComponent<components::AudioInputComponent>(devices::BaseKind::INPUT);
  component->setSettings(std::make_shared<const components::AudioInputComponentSettings>(shared.mono(), 0));
  // Atomic because the benchmark thread polls it while the subscriber increments it. Declared
  // before the subscription, it also outlives the callback that refers to it.
  std::atomic<long> frames{0};
  auto subscription = component->getAudioStream().subscribe([&](const input::AudioFrame&) { ++frames; });
  component->setEnabled(true);
  // Read after enabling, so blocks that have already arrived don't count towards the first
  // iteration.
  long seen = frames.load();
  // The target is 6 blocks: 6.15 plus 0.5 is 6.65, and the cast cuts it to 6.
  for (auto _ : state) {
    // One second of audio: the device is a file, so the capture runs as fast as it can.
    const long until = seen + static_cast<long>(kBlocksPerSecond + 0.5);
    while (frames.load() < until) std::this_thread::yield();
    // Takes the real count, not the target. If 7 blocks have arrived instead of 6, the next
    // iteration waits for 13.
    seen = frames.load();
  }
  // Uninstalls while the counter, state sender, clock and scheduler the component works with still
  // exist.
  component->onUninstall();
}
// Wall time is the measure here, because the benchmark thread merely waits for blocks to arrive.
BENCHMARK(BM_ComponentRoadPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareReadAndRmsPerSecond(benchmark::State& state) {
  auto& shared = devicesOnce();
  auto api = shared.audio.api();
  int device = -1;
  for (int i = 0; i < api->getDeviceCount(); ++i) {
    if (std::strcmp(api->getDeviceInfo(i)->name, "benchmono") == 0) device = i;
  }
  PaStreamParameters input{device, 1, paFloat32, api->getDeviceInfo(device)->defaultLowInputLatency, nullptr};
  PaStream* stream = nullptr;
  // With no callback passed, the stream is read by blocking calls; 0 frames per buffer leaves the
  // buffer size to PortAudio.
  if (api->openStream(&stream, &input, nullptr, 16000, 0, paNoFlag) != paNoError) {
    state.SkipWithError("The device did not open");
    return;
  }
  api->startStream(stream);
  std::vector<float> buffer(2600);
  for (auto _ : state) {
    // Six reads of 2600 frames match the six blocks the component benchmark waits for.
    for (int block = 0; block < 6; ++block) {
      api->readStream(stream, buffer.data(), 2600);
      double sum = 0;
      for (float sample : buffer) sum += static_cast<double>(sample) * sample;
      benchmark::DoNotOptimize(std::sqrt(sum / 2600));
    }
  }
  api->stopStream(stream);
  api->closeStream(stream);
}
BENCHMARK(BM_BareReadAndRmsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SplitBlock(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2, 0.25f);
  for (auto _ : state)
    benchmark::DoNotOptimize(audio::AudioInput::interleavedToTargetRateChannelBuffers(interleaved, 2, frames));
}
// 2600 frames map one to one onto the output; 7800 give three input frames for each output frame.
BENCHMARK(BM_SplitBlock)->Arg(2600)->Arg(7800);

void BM_PlainDeinterleave(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2, 0.25f);
  for (auto _ : state) {
    // Allocated anew in each iteration, so the cost of fresh output buffers is included.
    std::vector<float> left(2600), right(2600);
    for (int s = 0; s < 2600; ++s) {
      // Picks the nearest earlier input frame without filtering. With 7800 frames, s = 2599 reads
      // frame 7797, still inside the block; with 2600, the index is s itself.
      const int at = s * frames / 2600;
      left[s] = interleaved[at * 2];
      right[s] = interleaved[at * 2 + 1];
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
}
BENCHMARK(BM_PlainDeinterleave)->Arg(2600)->Arg(7800);

void BM_WaveChunk(benchmark::State& state) {
  // 15600 samples are six blocks of 2600, or 0.975 seconds at 16000 Hz.
  std::vector<float> samples(15600, 0.125f);
  for (auto _ : state) benchmark::DoNotOptimize(rest::stream::AudioStreamResource::encodeAsWav(samples));
}
BENCHMARK(BM_WaveChunk);

void BM_MemcpyChunk(benchmark::State& state) {
  std::vector<float> samples(15600, 0.125f);
  for (auto _ : state) {
    // Allocating and zeroing the 62444 bytes is timed along with the copy; the first 44 bytes stay
    // zero.
    std::string bytes(44 + samples.size() * 4, '\0');
    std::memcpy(bytes.data() + 44, samples.data(), samples.size() * 4);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_MemcpyChunk);

}  // namespace

BENCHMARK_MAIN();
