// Costs on the pose road, each against its floor in the same run (ratio _Service / _Bare and so on):
// predict on a 1280x720 frame with the generated 256x256 model against the bare sequence (resize into the crop
// of a kept canvas, convertTo, Session::Run, copy of output 0); decoding with getFilteredPoses and
// getDominantPose against decoding alone; schedulePrediction to the delivered response with a detector that
// answers at once against a bare ThreadPool::execute and Promise completion.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "core/stopwatch.h"
#include "detection/pose/onnx_pose_estimator.h"
#include "prediction/pose_estimation_service.h"
#include "test_model_runtime.h"

namespace {

using namespace std::chrono_literals;
using tavo::bench::runtime;
using tavo::detection::pose::CoordinatePadder;
using tavo::detection::pose::PoseEstimatorResult;

const std::string kModels = std::string(TAVO_TEST_MODELS_DIR) + "/assets";

// A small bright spot on dark grey. sixRows() reads the first pose that the estimator finds in
// this picture, so a change to it must still yield at least one pose with a bounding box.
cv::Mat frame() {
  cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(40, 40, 40));
  cv::circle(image, cv::Point(700, 300), 6, cv::Scalar(255, 255, 255), cv::FILLED);
  return image;
}

// Estimator and picture are made before the loop, so the timing covers predict alone.
void BM_Predict_Estimator(benchmark::State& state) {
  auto estimator = runtime().service.createPoseEstimator();
  auto image = frame();
  for (auto _ : state) benchmark::DoNotOptimize(estimator->predict(image));
}
BENCHMARK(BM_Predict_Estimator)->Unit(benchmark::kMicrosecond);

void BM_Predict_Bare(benchmark::State& state) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  options.DisablePerSessionThreads();
  Ort::Session session(env, (kModels + "/multipose_float32.onnx").c_str(), options);
  Ort::AllocatorWithDefaultOptions allocator;
  // These owning pointers must outlive the loop, because inputNames and outputNames below hold
  // only the raw character pointers taken from them.
  auto inputName = session.GetInputNameAllocated(0, allocator);
  auto outputName = session.GetOutputNameAllocated(0, allocator);
  const char* inputNames[] = {inputName.get()};
  const char* outputNames[] = {outputName.get()};
  std::array<std::int64_t, 4> shape{1, 256, 256, 3};
  // Only the crop is ever written, so the black bands above and below it are filled once and stay
  // valid for every pass.
  cv::Mat canvas(256, 256, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Mat floats;
  // The 1280x720 frame shrinks by 256 / 1280 = 0.2 to 256x144, which leaves (256 - 144) / 2 = 56
  // black rows above and 56 below.
  cv::Rect crop(0, 56, 256, 144);
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto image = frame();
  for (auto _ : state) {
    // This is a view into canvas, not a copy. As it already has the size and type that resize
    // wants, the pixels land in canvas without a new allocation.
    cv::Mat region = canvas(crop);
    cv::resize(image, region, region.size());
    canvas.convertTo(floats, CV_32F);
    // The tensor borrows the memory of floats instead of copying it, so floats must stay untouched
    // until Run returns. Its length is 65,536 pixels * 3 = 196,608 values, equal to 1 * 256 * 256
    // * 3 from shape.
    auto tensor =
        Ort::Value::CreateTensor<float>(memory, floats.ptr<float>(0), floats.total() * 3, shape.data(), shape.size());
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    const float* data = outputs[0].GetTensorData<float>();
    // The data belongs to outputs, which is released at the end of each pass, so a result that is
    // to be kept has to be copied, and the floor includes that cost.
    std::vector<float> copy(data, data + outputs[0].GetTensorTypeAndShapeInfo().GetElementCount());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Predict_Bare)->Unit(benchmark::kMicrosecond);

// Six rows as the generated model answers them: one person, five empty rows.
std::vector<float> sixRows() {
  // Builds its input by running the real estimator once and writing the decoded first pose back
  // into a raw row. A row has 17 * 3 = 51 key point values followed by 5 box values, 56 in all.
  auto estimator = runtime().service.createPoseEstimator();
  auto result = estimator->predict(frame());
  std::vector<float> rows(6 * 56, 0.0f);
  const auto& pose = result.poses()[0];
  for (int k = 0; k < 17; ++k) {
    const auto& point = pose.keyPoints()[static_cast<std::size_t>(k)];
    // Each point is stored with y before x, then its score. Point 16, the last one, fills 48 to
    // 50, so the box starts at 51.
    rows[static_cast<std::size_t>(3 * k)] = point.y();
    rows[static_cast<std::size_t>(3 * k + 1)] = point.x();
    rows[static_cast<std::size_t>(3 * k + 2)] = point.score();
  }
  const auto& box = *pose.boundingBox();
  rows[51] = box.yMin(), rows[52] = box.xMin(), rows[53] = box.yMax(), rows[54] = box.xMax(), rows[55] = box.score();
  return rows;
}

// Differs from BM_Decode_Only in the two selecting calls, so the gap between the two rows is
// mainly their cost. The result is built inside the loop, so nothing kept in one result can spare
// the next pass its work.
void BM_Decode_Filtered(benchmark::State& state) {
  auto rows = sixRows();
  for (auto _ : state) {
    PoseEstimatorResult result(rows, {1, 6, 56}, CoordinatePadder{1, 1, 0, 0, 1, 1}, cv::Size2d(1280, 720));
    benchmark::DoNotOptimize(result.getFilteredPoses());
    benchmark::DoNotOptimize(result.getDominantPose());
  }
}
BENCHMARK(BM_Decode_Filtered);

void BM_Decode_Only(benchmark::State& state) {
  auto rows = sixRows();
  for (auto _ : state) {
    PoseEstimatorResult result(rows, {1, 6, 56}, CoordinatePadder{1, 1, 0, 0, 1, 1}, cv::Size2d(1280, 720));
    benchmark::DoNotOptimize(result.poses().data());
  }
}
BENCHMARK(BM_Decode_Only);

// Answers each predict with a copy of the result given at construction and never changes it, so
// the time measured is spent in scheduling and delivery instead of detection.
class InstantDetector final : public tavo::prediction::PoseDetector {
 public:
  explicit InstantDetector(PoseEstimatorResult result) : result_(std::move(result)) {}
  std::optional<PoseEstimatorResult> getLastResult() const override { return result_; }
  void close() override {}
  PoseEstimatorResult predict(const cv::Mat&) override { return result_; }

 private:
  PoseEstimatorResult result_;
};

void BM_Schedule_Service(benchmark::State& state) {
  tavo::runtime::MetricsRegistry metrics;
  tavo::runtime::ThreadPool responses({.name = "responses", .threads = 2});
  // The shape holds zero rows, matching the empty data, so copying the result in the detector
  // stays cheap.
  PoseEstimatorResult empty({}, {1, 0, 56}, CoordinatePadder{1, 1, 0, 0, 1, 1}, cv::Size2d(1280, 720));
  // The service is declared after the pool and the registry handed to it, so it is destroyed
  // before them. The factory captures its own copy of the empty result.
  tavo::prediction::PoseEstimationService service([empty] { return std::make_shared<InstantDetector>(empty); },
                                                  responses, metrics, runtime().stopwatch);
  auto image = frame();
  auto next = [&] { return tavo::input::makeVideoFrame(image, runtime().stopwatch.nanoTime()); };
  service.schedulePrediction(next(), 1).get();  // the warm-up
  // get() waits for each response before the next frame is scheduled, so one request is under way
  // at a time and no queue builds up.
  for (auto _ : state) benchmark::DoNotOptimize(service.schedulePrediction(next(), 1).get());
}
BENCHMARK(BM_Schedule_Service)->Unit(benchmark::kMicrosecond);

void BM_Schedule_Bare(benchmark::State& state) {
  tavo::runtime::ThreadPool pool({.name = "bare", .threads = 1});
  auto image = frame();
  for (auto _ : state) {
    tavo::runtime::Promise<tavo::input::VideoFramePtr> promise;
    auto frame = tavo::input::makeVideoFrame(image, runtime().stopwatch.nanoTime());
    // The task takes copies of both handles. The copied promise shares its state with the outer
    // one, which is why setting it on the pool's thread completes the future waited for below.
    pool.execute([promise, frame] { promise.setValue(frame); });
    benchmark::DoNotOptimize(promise.future().get());
  }
}
BENCHMARK(BM_Schedule_Bare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
