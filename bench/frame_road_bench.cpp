// The head of the road of a video frame: one 1920x1080 BGR frame from a source through its subscriber's crop,
// the 1280x720 size limit and the PTZ source modifier to four subscribers of the device's video stream. Reports
// the time per frame (p50, p99) and checks that the four subscribers share one picture.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "devices/ptz_source_modifier.h"
#include "input/video_input.h"
#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace {

using tavo::input::CropRect;
using tavo::input::VideoFramePtr;

constexpr int kSubscribers = 4;

// A source whose frames the benchmark pushes by hand, on its own thread.
class PushedInput final : public tavo::input::VideoInput {
 public:
  void push(const VideoFramePtr& frame) const { frames_.publish(frame); }

  int getFrameWidth() const override { return 1920; }
  int getFrameHeight() const override { return 1080; }
  std::string getType() const override { return "bench"; }
  std::string toString() const override { return "PushedInput"; }

 protected:
  tavo::runtime::Stream<VideoFramePtr> createStream(tavo::core::Stopwatch&,
                                                    const std::shared_ptr<tavo::runtime::ScheduledExecutor>&) override {
    return frames_.stream();
  }

 private:
  tavo::runtime::Broadcaster<VideoFramePtr> frames_;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// state.range(0): OpenCV threads (1: one core, -1: its default); state.range(1): the modifier's zoom in tenths
// (10: at rest); state.range(2): 1 for the crop of 1920x1080 to 1792x1008 and its scaling, 0 for a 1280x720
// frame without crop, which shows what the road costs besides the scaling.
void BM_FrameRoad(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  auto scheduler = std::make_shared<tavo::runtime::VirtualTimeScheduler>();
  auto input = std::make_shared<PushedInput>();
  tavo::devices::PTZSourceModifier modifier;
  tavo::runtime::Broadcaster<VideoFramePtr> videoStream;

  const void* delivered[kSubscribers] = {};
  std::vector<tavo::runtime::Subscription> subscribers;
  for (int i = 0; i < kSubscribers; ++i) {
    subscribers.push_back(videoStream.stream().subscribe([&delivered, i](const VideoFramePtr& frame) {
      delivered[i] = frame->frame().data;
      benchmark::DoNotOptimize(frame->frame().at<cv::Vec3b>(0, 0));
    }));
  }
  // The input component's part: modifier, then the video stream.
  bool scaled = state.range(2) != 0;
  std::optional<CropRect> crop;
  if (scaled) crop = CropRect(64, 36, 1792, 1008);
  auto road = input->getStream(scheduler->clock(), scheduler, crop).subscribe([&](const VideoFramePtr& frame) {
    videoStream.publish(modifier.modify(frame));
  });

  cv::Mat picture = scaled ? cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 80, 120))
                           : cv::Mat(720, 1280, CV_8UC3, cv::Scalar(40, 80, 120));
  double zoom = static_cast<double>(state.range(1)) / 10.0;
  std::int64_t timestamp = 0;
  if (zoom > 1.0) {
    modifier.stopAndMoveTo(0.1, 0.05, zoom, 1.0);
    for (int i = 0; i < 600 && (modifier.isMovingToPreset() || i == 0); ++i) {
      input->push(tavo::input::makeVideoFrame(picture, timestamp += 33'333'333));
    }
  }

  std::vector<double> millis;
  std::int64_t copies = 0;
  for (auto _ : state) {
    auto frame = tavo::input::makeVideoFrame(picture, timestamp += 33'333'333);
    auto started = std::chrono::steady_clock::now();
    input->push(frame);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    for (int i = 1; i < kSubscribers; ++i) copies += delivered[i] != delivered[0] ? 1 : 0;
  }
  if (copies != 0) state.SkipWithError("subscribers received copies of the frame");
  state.counters["p50_ms"] = percentile(millis, 0.50);
  state.counters["p99_ms"] = percentile(millis, 0.99);
  state.counters["copies_per_subscriber"] = static_cast<double>(copies) / kSubscribers;
}
BENCHMARK(BM_FrameRoad)
    ->ArgNames({"cv_threads", "zoom_x10", "scaled"})
    ->Args({1, 10, 1})
    ->Args({1, 20, 1})
    ->Args({-1, 10, 1})
    ->Args({1, 10, 0})
    ->Args({1, 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
