// PersonTracker::update per frame against BoxSort::update on the same trackable boxes, in the same run:
// BM_PersonTrackerUpdate/<persons> and BM_SortOnTrackableBoxes/<persons> with 1, 10 and 50 synthetic persons on a
// grid, each swaying sideways, with the stand-in embedding services (crops are still cut and copied). The
// dropping re-identification stand-in never answers, so every identity asks for an embedding, and its person's
// body is copied out of the frame, in every frame; BM_PersonTrackerUpdateAnsweredReId/<persons> answers each
// request at once, as the re-identification worker does within a few frames, so the requests follow the
// identities' cadence (every 0.1 s until three embeddings, then every 2 s). Report: microseconds per frame and
// the ratio of each to BoxSort.

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tracking/embedding_services.h"
#include "tracking/person_tracker.h"
#include "tracking/sort/box_sort.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using tavo::tracking::PersonTracker;
using tavo::tracking::testing::SyntheticPerson;

constexpr int kFrames = 64;
constexpr std::int64_t kFrameNanos = 33'333'333;

// Up to 10 columns and 5 rows of persons whose heads are large enough to open tracks beside each other (their
// bodies overlap the row below).
std::vector<SyntheticPerson> people(int persons, int frame) {
  std::vector<SyntheticPerson> grid;
  const float swing = 0.01f * std::sin(static_cast<float>(frame) * 0.1f);
  for (int i = 0; i < persons; ++i) {
    const float x = 0.1f + 0.09f * static_cast<float>(i % 10) + swing;
    const float top = 0.02f + 0.185f * static_cast<float>(i / 10);
    grid.push_back({.x = x, .top = top});
  }
  return grid;
}

std::vector<std::shared_ptr<const tavo::detection::pose::PoseEstimatorResult>> results(int persons) {
  std::vector<std::shared_ptr<const tavo::detection::pose::PoseEstimatorResult>> frames;
  for (int frame = 0; frame < kFrames; ++frame) {
    frames.push_back(tavo::tracking::testing::syntheticResult(people(persons, frame)));
  }
  return frames;
}

// Answers every request on the spot with the same embedding.
class AnsweringReIdService final : public tavo::tracking::ReIdService {
 public:
  void scheduleReIdTask(tavo::tracking::ReIdTask task) override {
    task.target->getIdentity()->addReIdEmbedding(tavo::tracking::testing::unitEmbedding(0), task.timestamp);
  }
  std::optional<tavo::detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
};

void updateTracker(benchmark::State& state, tavo::tracking::ReIdService& reIds) {
  const int persons = static_cast<int>(state.range(0));
  const auto frames = results(persons);
  tavo::tracking::DroppingFaceRecognitionService faces;
  tavo::tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  PersonTracker tracker(faces, realPersonCheck, reIds);
  tracker.setFaceIdEnabled(true);
  const auto image = tavo::tracking::testing::syntheticFrame(0)->frame();
  std::int64_t nanos = 0;
  for (int frame = 0; frame < kFrames; ++frame, nanos += kFrameNanos) {
    tracker.update(frames[frame], tavo::input::makeVideoFrame(image, nanos), nullptr);
  }
  int frame = 0;
  for (auto _ : state) {
    tracker.update(frames[frame], tavo::input::makeVideoFrame(image, nanos), nullptr);
    nanos += kFrameNanos;
    frame = (frame + 1) % kFrames;
  }
  state.counters["persons"] = static_cast<double>(tracker.getPersons().size());
}

void BM_PersonTrackerUpdate(benchmark::State& state) {
  tavo::tracking::DroppingReIdService reIds;
  updateTracker(state, reIds);
}

void BM_PersonTrackerUpdateAnsweredReId(benchmark::State& state) {
  AnsweringReIdService reIds;
  updateTracker(state, reIds);
}

void BM_SortOnTrackableBoxes(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  std::vector<std::vector<tavo::detection::BoundingBox>> frames;
  for (const auto& result : results(persons)) {
    std::vector<tavo::detection::BoundingBox> boxes;
    for (const auto& pose : result->getFilteredPoses()) boxes.push_back(*pose.trackableBox());
    frames.push_back(std::move(boxes));
  }
  tavo::tracking::sort::BoxSort sort(tavo::tracking::sort::SortSettings::person());
  for (int frame = 0; frame < kFrames; ++frame) sort.update(frames[frame]);
  int frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sort.update(frames[frame]));
    frame = (frame + 1) % kFrames;
  }
  state.counters["tracks"] = static_cast<double>(sort.trackers().size());
}

BENCHMARK(BM_PersonTrackerUpdate)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersonTrackerUpdateAnsweredReId)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortOnTrackableBoxes)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
