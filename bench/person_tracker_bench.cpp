// PersonTracker::update per frame against BoxSort::update on the same trackable boxes, in the same run:
// BM_PersonTrackerUpdate/<persons> and BM_SortOnTrackableBoxes/<persons> with 1, 10 and 50 synthetic persons on a
// grid, each swaying sideways, with the stand-in embedding services (crops are still cut and copied). The
// dropping re-identification stand-in never answers, so every identity asks for an embedding, and its person's
// body is copied out of the frame, in every frame; BM_PersonTrackerUpdateAnsweredReId/<persons> answers each
// request at once, as the re-identification worker does within a few frames, so the requests follow the
// identities' cadence (every 0.1 s until three embeddings, then every 2 s).
//
// BoxSort does none of the tracker's crops, so a second floor adds them: BM_SortAndCrops/<persons> (dropping)
// and BM_SortAndCropsAnsweredReId/<persons> run BoxSort and then cut, frame by frame, the crops the tracker cut
// in the same frame of a recorded run: the re-identification crops as copies, the face crops as views. The
// counter "crops" is the crops per frame of each row (the tracker's counted by its stand-in services), so a
// tracker row and its floor can be seen to match.
// BM_SortAndCropsWithBoxesFromPoses/<persons> (dropping) also works the trackable boxes out of the same poses in
// every frame, as the tracker must, instead of taking them computed beforehand.
//
// Before the timings, the tracker's answers (persons, identities, mix-ups, target, crops) over a fixed run are
// printed as one digest per row; two builds give the same answers when their digests agree.
//
// Report: microseconds per frame and the ratio of each tracker row to BoxSort, to BoxSort with the crops and to
// BoxSort with the crops and the boxes from the poses.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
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
// Long enough for the answered identities' 2 s cadence to repeat several times.
constexpr int kRecordedFrames = 16 * kFrames;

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

// The crops of one frame: the rectangle and whether the tracker copied it.
struct Crop {
  cv::Rect rect;
  bool copied = false;
};

// Where a view lies in its frame.
cv::Rect placeOf(const cv::Mat& view) {
  cv::Size whole;
  cv::Point offset;
  view.locateROI(whole, offset);
  return {offset, view.size()};
}

// Collects the crops the tracker hands over in the current frame. A re-identification crop is a copy, so its
// place is found among the frame's body boxes of the same size not taken yet (in this grid the persons' boxes
// have one size, so the set of places is the same).
class CropLog {
 public:
  void startFrame(const tavo::detection::pose::PoseEstimatorResult& result, const cv::Mat& image) {
    crops_.clear();
    bodies_.clear();
    for (const auto& pose : result.getFilteredPoses()) {
      if (pose.boundingBox()) bodies_.push_back(pose.boundingBox()->toCVRect(image.cols, image.rows));
    }
  }
  void face(const cv::Mat& view) { crops_.push_back({placeOf(view), false}); }
  void copy(const cv::Mat& image) {
    for (auto body = bodies_.begin(); body != bodies_.end(); ++body) {
      if (body->size() == image.size()) {
        crops_.push_back({*body, true});
        bodies_.erase(body);
        return;
      }
    }
    crops_.push_back({cv::Rect({0, 0}, image.size()), true});
  }
  const std::vector<Crop>& crops() const { return crops_; }

 private:
  std::vector<Crop> crops_;
  std::vector<cv::Rect> bodies_;
};

class LoggedFaceService final : public tavo::tracking::FaceRecognitionService {
 public:
  CropLog* log = nullptr;
  std::size_t* count = nullptr;
  void scheduleFaceRecognition(tavo::tracking::FaceRecognitionTask task) override {
    if (count != nullptr) ++*count;
    if (log != nullptr) log->face(task.face);
  }
  std::optional<tavo::detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
  tavo::db::FaceIdRepository& getFaceIdRepository() override { return dropping_.getFaceIdRepository(); }

 private:
  tavo::tracking::DroppingFaceRecognitionService dropping_;
};

// Drops every request, or (answering) answers it on the spot with the same embedding.
class LoggedReIdService final : public tavo::tracking::ReIdService {
 public:
  explicit LoggedReIdService(bool answering) : answering_(answering) {}
  CropLog* log = nullptr;
  std::size_t* count = nullptr;
  void scheduleReIdTask(tavo::tracking::ReIdTask task) override {
    if (count != nullptr) ++*count;
    if (log != nullptr) log->copy(task.image);
    if (answering_)
      task.target->getIdentity()->addReIdEmbedding(tavo::tracking::testing::unitEmbedding(0), task.timestamp);
  }
  std::optional<tavo::detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }

 private:
  bool answering_;
};

// A tracker fed the grid's frames in turn, with a frame clock of its own.
struct TrackerRun {
  TrackerRun(int persons, bool answering) : frames(results(persons)), reIds(answering) {
    tracker.setFaceIdEnabled(true);
  }
  void step() {
    tracker.update(frames[frame], tavo::input::makeVideoFrame(image, nanos), nullptr);
    nanos += kFrameNanos;
    frame = (frame + 1) % kFrames;
  }
  const tavo::detection::pose::PoseEstimatorResult& nextResult() const { return *frames[frame]; }

  std::vector<std::shared_ptr<const tavo::detection::pose::PoseEstimatorResult>> frames;
  LoggedFaceService faces;
  LoggedReIdService reIds;
  tavo::tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  PersonTracker tracker{faces, realPersonCheck, reIds};
  cv::Mat image = tavo::tracking::testing::syntheticFrame(0)->frame();
  std::int64_t nanos = 0;
  int frame = 0;
};

void updateTracker(benchmark::State& state, bool answering) {
  TrackerRun run(static_cast<int>(state.range(0)), answering);
  for (int frame = 0; frame < kFrames; ++frame) run.step();
  std::size_t crops = 0;
  run.faces.count = &crops;
  run.reIds.count = &crops;
  std::int64_t frames = 0;
  for (auto _ : state) {
    run.step();
    ++frames;
  }
  state.counters["persons"] = static_cast<double>(run.tracker.getPersons().size());
  state.counters["crops"] = static_cast<double>(crops) / static_cast<double>(std::max<std::int64_t>(frames, 1));
}

void BM_PersonTrackerUpdate(benchmark::State& state) {
  updateTracker(state, false);
}

void BM_PersonTrackerUpdateAnsweredReId(benchmark::State& state) {
  updateTracker(state, true);
}

std::vector<std::vector<tavo::detection::BoundingBox>> trackableBoxes(int persons) {
  std::vector<std::vector<tavo::detection::BoundingBox>> frames;
  for (const auto& result : results(persons)) {
    std::vector<tavo::detection::BoundingBox> boxes;
    for (const auto& pose : result->getFilteredPoses()) boxes.push_back(*pose.trackableBox());
    frames.push_back(std::move(boxes));
  }
  return frames;
}

void BM_SortOnTrackableBoxes(benchmark::State& state) {
  const auto frames = trackableBoxes(static_cast<int>(state.range(0)));
  tavo::tracking::sort::BoxSort sort(tavo::tracking::sort::SortSettings::person());
  for (int frame = 0; frame < kFrames; ++frame) sort.update(frames[frame]);
  int frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sort.update(frames[frame]));
    frame = (frame + 1) % kFrames;
  }
  state.counters["tracks"] = static_cast<double>(sort.trackers().size());
}

// The crops of kRecordedFrames frames of a tracker run after its warm-up, frame by frame.
std::vector<std::vector<Crop>> recordCrops(int persons, bool answering) {
  TrackerRun run(persons, answering);
  for (int frame = 0; frame < kFrames; ++frame) run.step();
  CropLog log;
  run.faces.log = &log;
  run.reIds.log = &log;
  std::vector<std::vector<Crop>> crops;
  for (int frame = 0; frame < kRecordedFrames; ++frame) {
    log.startFrame(run.nextResult(), run.image);
    run.step();
    crops.push_back(log.crops());
  }
  return crops;
}

// BoxSort on each frame's boxes (`boxesOf(frame)`), then that frame's crops, timed after a warm-up run.
template <class BoxesOf>
void timeSortAndCrops(benchmark::State& state, const std::vector<std::vector<Crop>>& crops, BoxesOf&& boxesOf) {
  const cv::Mat image = tavo::tracking::testing::syntheticFrame(0)->frame();
  tavo::tracking::sort::BoxSort sort(tavo::tracking::sort::SortSettings::person());
  for (std::size_t frame = 0; frame < kFrames; ++frame) sort.update(boxesOf(frame));
  std::size_t frame = 0;
  std::size_t cropped = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sort.update(boxesOf(frame % kFrames)));
    for (const Crop& crop : crops[frame]) {
      cv::Mat cut = crop.copied ? image(crop.rect).clone() : image(crop.rect);
      benchmark::DoNotOptimize(cut.data);
    }
    cropped += crops[frame].size();
    ++steps;
    frame = (frame + 1) % crops.size();
  }
  state.counters["tracks"] = static_cast<double>(sort.trackers().size());
  state.counters["crops"] = static_cast<double>(cropped) / static_cast<double>(std::max<std::int64_t>(steps, 1));
}

void sortAndCrops(benchmark::State& state, bool answering) {
  const int persons = static_cast<int>(state.range(0));
  const auto frames = trackableBoxes(persons);
  timeSortAndCrops(
      state, recordCrops(persons, answering), [&](std::size_t frame) -> const auto& { return frames[frame]; });
}

void BM_SortAndCrops(benchmark::State& state) {
  sortAndCrops(state, false);
}

// As BM_SortAndCrops, but the trackable boxes are worked out in the timed loop from the poses, as the tracker
// works them out each frame: a copy of each filtered pose (which shares its key points and has no derived value
// yet) asked for its box, which estimates the head height and builds the head box before widening it. The
// filtering itself is done once beforehand.
void BM_SortAndCropsWithBoxesFromPoses(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const auto poseFrames = results(persons);
  std::vector<std::vector<std::size_t>> filtered;
  for (const auto& result : poseFrames) filtered.push_back(result->getFilteredPoseIndices());
  std::vector<tavo::detection::BoundingBox> boxes;
  timeSortAndCrops(state, recordCrops(persons, false),
                   [&](std::size_t frame) -> const std::vector<tavo::detection::BoundingBox>& {
                     boxes.clear();
                     const auto& poses = poseFrames[frame]->poses();
                     for (const std::size_t index : filtered[frame]) {
                       const tavo::detection::pose::Pose fresh(poses[index]);
                       boxes.push_back(*fresh.trackableBox());
                     }
                     return boxes;
                   });
}

void BM_SortAndCropsAnsweredReId(benchmark::State& state) {
  sortAndCrops(state, true);
}

// FNV-1a over everything the tracker answers after each frame of a fixed run.
std::uint64_t answersDigest(int persons, bool answering) {
  TrackerRun run(persons, answering);
  CropLog log;
  run.faces.log = &log;
  run.reIds.log = &log;
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](const std::string& text) {
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  };
  for (int frame = 0; frame < kFrames + kRecordedFrames; ++frame) {
    log.startFrame(run.nextResult(), run.image);
    run.step();
    for (const auto& person : run.tracker.getPersons()) {
      add(person->toString());
      add(person->drawLabel());
      add(person->getFace().toString());
      add(person->getHead().toString());
      add(person->getTorso().toString());
      add(std::to_string(person->getLastIdentityChange()));
    }
    for (const auto& identity : run.tracker.getIdentities()) add(identity->toString());
    add(run.tracker.mixUpLabel());
    const auto target = run.tracker.getTargetIdentity();
    add(target ? std::to_string(target->id()) : "none");
    for (const Crop& crop : log.crops()) {
      add(std::to_string(crop.rect.x) + "," + std::to_string(crop.rect.y) + "," + std::to_string(crop.rect.width) +
          "," + std::to_string(crop.rect.height) + (crop.copied ? "c" : "v"));
    }
    for (const auto& pose : run.tracker.getLastResult()->poses()) add(pose.toString());
  }
  return hash;
}

BENCHMARK(BM_PersonTrackerUpdate)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersonTrackerUpdateAnsweredReId)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortOnTrackableBoxes)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortAndCrops)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortAndCropsAnsweredReId)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortAndCropsWithBoxesFromPoses)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (const int persons : {1, 10, 50}) {
    for (const bool answering : {false, true}) {
      std::printf("answers digest, %d persons, %s re-id: %016llx\n", persons, answering ? "answered" : "dropping",
                  static_cast<unsigned long long>(answersDigest(persons, answering)));
    }
  }
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
