// What the two capture inputs add to a 1920x1080 frame: NDI's conversion of a four-channel frame with a wide
// stride against OpenCV's own conversion of the same view and a bare copy; DeckLink's row copy without padding
// against one copy of the whole buffer; and a frame through each stand-in library to the VideoFrame (the scripted
// NDI runtime on simulated time; the DeckLink bridge paced, so its CPU time counts) against the bare copy. Items per
// second of the library cases are frames.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "decklink/decklink_native.h"
#include "input/decklink/decklink_input.h"
#include "input/decklink/decklink_input_descriptor.h"
#include "input/ndi/ndi_input.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_decklink_bridge.h"
#include "testing/fake_ndi_runtime.h"
#include "testing/quadrant_picture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

tavo::ndi::NdiVideoFrame ndiFrame(const std::vector<std::uint8_t>& pixels, int stride) {
  tavo::ndi::NdiVideoFrame frame;
  frame.xres = kWidth;
  frame.yres = kHeight;
  frame.fourCc = tavo::ndi::kFourCcBgrx;
  frame.lineStride = stride;
  frame.data = pixels.data();
  return frame;
}

void NdiConversion(benchmark::State& state) {
  const int stride = static_cast<int>(state.range(0));
  auto pixels = tavo::testing_support::quadrantBuffer(kWidth, kHeight, 4, stride, std::int64_t{stride} * kHeight);
  auto frame = ndiFrame(pixels, stride);
  for (auto _ : state) benchmark::DoNotOptimize(tavo::input::NDIInput::convertFrameToMat(frame));
}
BENCHMARK(NdiConversion)->Arg(7744)->Arg(7680)->Unit(benchmark::kMillisecond);

void OpenCvBgraToBgr(benchmark::State& state) {
  const int stride = 7744;
  auto pixels = tavo::testing_support::quadrantBuffer(kWidth, kHeight, 4, stride, std::int64_t{stride} * kHeight);
  cv::Mat view(kHeight, kWidth, CV_8UC4, pixels.data(), stride);
  for (auto _ : state) {
    cv::Mat converted;
    cv::cvtColor(view, converted, cv::COLOR_BGRA2BGR);
    benchmark::DoNotOptimize(converted.data);
  }
}
BENCHMARK(OpenCvBgraToBgr)->Unit(benchmark::kMillisecond);

void BareCopy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> from(bytes, 0xEE);
  std::vector<std::uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
}
// The NDI buffer (stride 7744), the packed BGR picture.
BENCHMARK(BareCopy)->Arg(7744 * kHeight)->Arg(kWidth * 3 * kHeight)->Unit(benchmark::kMillisecond);

void DeckLinkRowCopy(benchmark::State& state) {
  const std::int64_t rowBytes = state.range(0);
  const std::int64_t length = (kHeight - 1) * rowBytes + kWidth * 3;
  auto pixels = tavo::testing_support::quadrantBuffer(kWidth, kHeight, 3, rowBytes, length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavo::input::DeckLinkInput::copyFrame(pixels.data(), length, kWidth, kHeight, rowBytes));
  }
}
BENCHMARK(DeckLinkRowCopy)->Arg(5776)->Arg(5760)->Unit(benchmark::kMillisecond);

// Sixty frames of a 1920x1080 BGRX source (stride 7744) per iteration through the scripted runtime's receive loop.
void NdiLibraryFrame(benchmark::State& state) {
  constexpr int kFrames = 60;
  const nlohmann::json source = {{"name", "BENCH (CAM)"},
                                 {"url", "127.0.0.1:5961"},
                                 {"video", {{"xres", kWidth}, {"yres", kHeight}, {"stride", 7744}, {"rate", {60, 1}}}},
                                 {"script", {{{"video", kFrames}}}}};
  std::int64_t frames = 0;
  for (auto _ : state) {
    tavo::core::SimulatedStopwatch clock;
    clock.sleep(std::chrono::seconds(10));
    auto scheduler = std::make_shared<tavo::runtime::VirtualTimeScheduler>();
    auto runtime =
        std::make_shared<tavo::testing_support::FakeNdiRuntime>(nlohmann::json{{"sources", {source}}}, clock);
    auto input = std::make_shared<tavo::input::NDIInput>("BENCH (CAM)", runtime);
    const void* last = nullptr;
    auto subscription = input->getStream(clock, scheduler).subscribe([&](const tavo::input::VideoFramePtr& frame) {
      if (frame->frame().data != last) ++frames;  // re-emits of a kept picture are not new frames
      last = frame->frame().data;
    });
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(NdiLibraryFrame)->Unit(benchmark::kMillisecond);

// The stand-in bridge delivers at the input's limit of 30 per second, so one iteration is one frame reaching the
// stream and its process CPU time (the bridge's thread copying and emitting; the waiting thread sleeps) is the
// cost of a frame.
void DeckLinkLibraryFrame(benchmark::State& state) {
  tavo::testing_support::FakeDeckLinkBridge bridge(
      {{"devices", {{{"model", "Mini Recorder"}, {"display", "Bench"}, {"persistentId", 7}}}},
       {"frames", {{"width", kWidth}, {"height", kHeight}, {"rowBytes", 5776}, {"rate", 60}}}});
  auto native = std::make_shared<tavo::decklink::DeckLinkNative>(
      tavo::decklink::LibrarySearch{std::nullopt, bridge.workingDirectory(), "Linux"});
  auto input = std::dynamic_pointer_cast<tavo::input::DeckLinkInput>(
      tavo::input::DeckLinkInputDescriptor(7, 0, "M", "Bench", native).connect());
  tavo::core::Stopwatch clock;
  auto executor = std::make_shared<tavo::runtime::ScheduledThreadPool>(
      tavo::runtime::PoolOptions{.name = "bench-input", .threads = 2});
  std::mutex mutex;
  std::condition_variable arrived;
  std::int64_t received = 0;
  auto subscription = input->getStream(clock, executor).subscribe([&](const tavo::input::VideoFramePtr& frame) {
    benchmark::DoNotOptimize(frame->frame().data);
    std::lock_guard lock(mutex);
    ++received;
    arrived.notify_all();
  });
  std::int64_t seen = 0;
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received > seen; });
    seen = received;
  }
  state.SetItemsProcessed(state.iterations());
  subscription.cancel();
  (void)executor->close();
}
BENCHMARK(DeckLinkLibraryFrame)->MeasureProcessCPUTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
