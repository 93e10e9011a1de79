// The horse road's two steps per frame against bare floors in the same run:
// - BM_PostProcess: RfdetrPostProcessor::postProcess on 300 queries, 4 classes and 6 x 3 key points (fixed seed,
//   about 25 queries above the 0.7 threshold), against BM_PostProcessFloor: one loop over the same arrays doing
//   softmax, threshold, scaling into a reserved flat array and std::partial_sort of the best 20.
// - BM_HorseTrackerUpdate/<horses>: HorseTracker::update with 1, 5 and 20 moving horses and riders, against
//   BM_TrackerFloor/<horses>: BoxSort::update on the same saddle boxes plus a bare running-average loop over them.
// Report: microseconds per frame, ratio to the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "detection/horse/rfdetr_post_processor.h"
#include "input/video_frame.h"
#include "tracking/horse_tracker.h"
#include "tracking/sort/box_sort.h"

namespace {

using tavo::detection::BoundingBox;
using tavo::detection::horse::HorseAndRiderPose;
using tavo::detection::horse::HorseEstimatorResult;
using tavo::detection::horse::RfdetrFrameMeta;
using tavo::detection::horse::RfdetrOutputTensors;
using tavo::detection::horse::RfdetrPostProcessConfig;
using tavo::detection::horse::RfdetrPostProcessor;

constexpr int kQueries = 300;
constexpr int kClasses = 4;
constexpr int kKeyPoints = 6;
constexpr float kThreshold = 0.7f;
constexpr int kTopK = 20;
const RfdetrFrameMeta kMeta{1280, 720, 640, 480};

// One model run's outputs: corner boxes spread over the frame, low logits except for 25 queries whose class
// (one of the three known) stands out, and key points inside each box.
RfdetrOutputTensors modelOutputs() {
  std::mt19937 random(47);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Weak enough that no noisy query passes the threshold by chance.
  std::normal_distribution<float> noise(0.0f, 0.5f);
  RfdetrOutputTensors outputs;
  outputs.detsShape = {1, kQueries, 4};
  outputs.logitsShape = {1, kQueries, kClasses};
  outputs.keypointsShape = std::vector<std::int64_t>{1, kQueries, kKeyPoints, 3};
  outputs.keypoints.emplace();
  for (int q = 0; q < kQueries; ++q) {
    const float x = 0.05f + 0.8f * unit(random);
    const float y = 0.05f + 0.8f * unit(random);
    const float w = 0.03f + 0.1f * unit(random);
    const float h = 0.03f + 0.1f * unit(random);
    outputs.dets.insert(outputs.dets.end(), {x, y, x + w, y + h});
    const int strong = q % 12 == 0 ? q / 12 % 3 : -1;  // 25 of 300
    for (int c = 0; c < kClasses; ++c) outputs.logits.push_back(c == strong ? 6.0f : noise(random));
    for (int k = 0; k < kKeyPoints; ++k) {
      outputs.keypoints->insert(outputs.keypoints->end(), {x + w * unit(random), y + h * unit(random), 0.9f});
    }
  }
  return outputs;
}

void BM_PostProcess(benchmark::State& state) {
  const RfdetrOutputTensors outputs = modelOutputs();
  const RfdetrPostProcessConfig config{kThreshold, kTopK, true, 0.3f};
  std::size_t kept = 0;
  for (auto _ : state) {
    auto result = RfdetrPostProcessor::postProcess(outputs, kMeta, config);
    kept = result.detections().size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["kept"] = static_cast<double>(kept);
}

// What any post-processing has to do with these arrays, in one flat pass.
void BM_PostProcessFloor(benchmark::State& state) {
  const RfdetrOutputTensors outputs = modelOutputs();
  struct Kept {
    float score;
    int clazz;
    float box[4];
  };
  std::vector<Kept> kept;
  kept.reserve(kQueries);
  std::size_t above = 0;
  for (auto _ : state) {
    kept.clear();
    for (int q = 0; q < kQueries; ++q) {
      const float* logits = outputs.logits.data() + q * kClasses;
      const float top = *std::max_element(logits, logits + kClasses);
      float sum = 0.0f;
      float best = 0.0f;
      int clazz = 0;
      for (int c = 0; c < kClasses; ++c) {
        const float e = std::exp(logits[c] - top);
        sum += e;
        if (c < 3 && e > best) {
          best = e;
          clazz = c;
        }
      }
      const float score = best / sum;
      if (score < kThreshold) continue;
      const float* box = outputs.dets.data() + q * 4;
      kept.push_back(
          {score,
           clazz,
           {box[0] * kMeta.origWidth, box[1] * kMeta.origHeight, box[2] * kMeta.origWidth, box[3] * kMeta.origHeight}});
    }
    const auto middle = kept.begin() + std::min<std::ptrdiff_t>(kTopK, static_cast<std::ptrdiff_t>(kept.size()));
    std::partial_sort(kept.begin(), middle, kept.end(), [](const Kept& a, const Kept& b) { return a.score > b.score; });
    above = kept.size();
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["kept"] = static_cast<double>(above);
}

constexpr int kFrames = 63;  // about one swing of sin(frame / 10)
constexpr std::int64_t kStep = 33'333'333;

// Horse `i` of `horses` in frame `frame`: on a 5 x 4 grid far enough apart to open a track each, swinging
// sideways; its rider above it, so the saddle is the lower half of the rider's box. The saddle's area (0.012)
// passes the tracker's least area for a track opened beside another one, so every horse gets its own track.
HorseAndRiderPose horse(int i, int frame) {
  const float x = 0.1f + 0.2f * static_cast<float>(i % 5) + 0.03f * std::sin(static_cast<float>(frame) * 0.1f);
  const float y = 0.02f + 0.24f * static_cast<float>(i / 5);
  return HorseAndRiderPose(std::vector<tavo::detection::KeyPoint>{},
                           BoundingBox(x - 0.08f, x + 0.08f, y + 0.12f, y + 0.22f, 0.95f),
                           BoundingBox(x - 0.06f, x + 0.06f, y, y + 0.2f, 0.95f));
}

std::vector<HorseEstimatorResult> horseFrames(int horses) {
  std::vector<HorseEstimatorResult> frames;
  for (int frame = 0; frame < kFrames; ++frame) {
    std::vector<HorseAndRiderPose> poses;
    for (int i = 0; i < horses; ++i) poses.push_back(horse(i, frame));
    frames.emplace_back(std::vector<tavo::detection::horse::HorseDetection>{}, std::move(poses));
  }
  return frames;
}

void BM_HorseTrackerUpdate(benchmark::State& state) {
  const int horses = static_cast<int>(state.range(0));
  const auto frames = horseFrames(horses);
  const cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  tavo::tracking::HorseTracker tracker;
  std::int64_t nanos = 0;
  int frame = 0;
  auto step = [&] {
    tracker.update(frames[frame], *tavo::input::makeVideoFrame(picture, nanos), nullptr);
    nanos += kStep;
    frame = (frame + 1) % kFrames;
  };
  for (int i = 0; i < kFrames; ++i) step();  // every horse tracked
  for (auto _ : state) step();
  state.counters["tracks"] = static_cast<double>(tracker.horses().size());
}

void BM_TrackerFloor(benchmark::State& state) {
  const int horses = static_cast<int>(state.range(0));
  std::vector<std::vector<BoundingBox>> frames;
  for (const auto& result : horseFrames(horses)) {
    std::vector<BoundingBox> boxes;
    for (const auto& pose : result.poses()) boxes.push_back(*pose.trackableBox());
    frames.push_back(std::move(boxes));
  }
  tavo::tracking::sort::BoxSort sort(tavo::tracking::sort::SortSettings::horse());
  std::vector<float> averages(static_cast<std::size_t>(horses) * 5, 0.0f);
  int frame = 0;
  auto step = [&] {
    benchmark::DoNotOptimize(sort.update(frames[frame]));
    for (std::size_t i = 0; i < frames[frame].size(); ++i) {
      const BoundingBox& box = frames[frame][i];
      const float values[5] = {box.xMin(), box.xMax(), box.yMin(), box.yMax(), box.score()};
      for (int v = 0; v < 5; ++v) averages[i * 5 + v] += 0.2f * (values[v] - averages[i * 5 + v]);
    }
    benchmark::DoNotOptimize(averages.data());
    frame = (frame + 1) % kFrames;
  };
  for (int i = 0; i < kFrames; ++i) step();
  for (auto _ : state) step();
  state.counters["tracks"] = static_cast<double>(sort.trackers().size());
}

}  // namespace

BENCHMARK(BM_PostProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostProcessFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HorseTrackerUpdate)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerFloor)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
