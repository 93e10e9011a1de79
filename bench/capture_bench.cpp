// What the two capture inputs add to a 1920x1080 frame: NDI's conversion of a four-channel frame with a wide
// stride against OpenCV's own conversion of the same view and a bare copy; DeckLink's row copy without padding
// against one copy of the whole buffer; and a frame through the stand-in DeckLink bridge to the VideoFrame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "input/decklink/decklink_input.h"
#include "input/ndi/ndi_input.h"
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

}  // namespace

BENCHMARK_MAIN();
