// BoxSort::update per frame against its floor in the same run: BM_SortUpdate/<tracks>/<crossing> with 1, 10 and
// 50 tracks, boxes in steady motion (apart: the naive pass settles every step) or in overlapping pairs (every
// detection overlaps two predictions: the solver runs every step), against BM_FixedSizeKalmanFloor/<tracks>, as
// many bare predict + correct steps of a textbook Kalman filter on cv::Matx with the same matrices (the least a
// track's step costs). BM_OpenCvKalman/<tracks> is the same on cv::KalmanFilter, which tracks held before.
// BM_BoxKalmanFilter/<tracks> is the tracks' own filter alone. Report: microseconds per update, ratio to the
// floor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "detection/bounding_box.h"
#include "tracking/sort/box_kalman_filter.h"
#include "tracking/sort/box_sort.h"

namespace {

using tavo::detection::BoundingBox;
using tavo::tracking::sort::BoxKalmanFilter;
using tavo::tracking::sort::BoxSort;
using tavo::tracking::sort::SortSettings;

// The boxes of frame `frame`: on a 10 x 5 grid, each swinging sideways; with `crossing` every second box sits
// 0.03 right of its partner, so the two overlap (IoU about 0.45) and both tracks want both detections. Boxes are
// large enough (area 0.012) to open tracks beside each other.
std::vector<BoundingBox> frameBoxes(int tracks, bool crossing, int frame) {
  std::vector<BoundingBox> boxes;
  const float swing = 0.02f * std::sin(static_cast<float>(frame) * 0.1f);
  for (int i = 0; i < tracks; ++i) {
    const int cell = crossing ? i / 2 : i;
    const float x = 0.05f + 0.15f * static_cast<float>(cell % 10) + swing + (crossing && i % 2 == 1 ? 0.03f : 0.0f);
    const float y = 0.1f + 0.2f * static_cast<float>(cell / 10);
    boxes.push_back(BoundingBox::around(x, y, 0.08f, 0.15f, 0.9f));
  }
  return boxes;
}

void BM_SortUpdate(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const bool crossing = state.range(1) != 0;
  constexpr int kFrames = 64;
  std::vector<std::vector<BoundingBox>> frames;
  for (int frame = 0; frame < kFrames; ++frame) frames.push_back(frameBoxes(tracks, crossing, frame));

  BoxSort sort(SortSettings::person());
  for (int frame = 0; frame < kFrames; ++frame) sort.update(frames[frame]);  // every track open and matched
  int frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sort.update(frames[frame]));
    frame = (frame + 1) % kFrames;
  }
  state.counters["tracks"] = static_cast<double>(sort.trackers().size());
}

cv::KalmanFilter boxFilter() {
  cv::KalmanFilter filter(7, 4, 0, CV_32F);
  cv::Mat transition = cv::Mat::eye(7, 7, CV_32F);
  transition.at<float>(0, 4) = 1.0f;
  transition.at<float>(1, 5) = 1.0f;
  transition.at<float>(2, 6) = 0.1f;
  transition.at<float>(4, 4) = 0.99f;
  transition.at<float>(5, 5) = 0.99f;
  transition.at<float>(6, 6) = 0.96f;
  filter.transitionMatrix = transition;
  filter.measurementMatrix = cv::Mat::eye(4, 7, CV_32F);
  filter.processNoiseCov = cv::Mat::eye(7, 7, CV_32F) * 0.01f;
  filter.measurementNoiseCov = cv::Mat::eye(4, 4, CV_32F) * 5.0f;
  filter.errorCovPost = cv::Mat::eye(7, 7, CV_32F);
  filter.statePost = (cv::Mat_<float>(7, 1) << 0.5f, 0.5f, 0.012f, 0.53333336f, 0, 0, 0);
  return filter;
}

void BM_OpenCvKalman(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  std::vector<cv::KalmanFilter> filters;
  for (int i = 0; i < tracks; ++i) filters.push_back(boxFilter());
  const cv::Mat measurement = (cv::Mat_<float>(4, 1) << 0.5f, 0.5f, 0.012f, 0.53333336f);
  for (auto _ : state) {
    for (cv::KalmanFilter& filter : filters) {
      benchmark::DoNotOptimize(filter.predict());
      benchmark::DoNotOptimize(filter.correct(measurement));
    }
  }
}

// The textbook filter on fixed-size matrices: every product in full, the gain through a Cholesky solve.
struct MatxKalman {
  using Square = cv::Matx<float, 7, 7>;
  Square transition = Square::eye();
  Square processNoise = Square::eye() * 0.01f;
  Square errorCov = Square::eye();
  cv::Matx<float, 4, 7> measurementMatrix = cv::Matx<float, 4, 7>::eye();
  cv::Matx44f measurementNoise = cv::Matx44f::eye() * 5.0f;
  cv::Vec<float, 7> state{0.5f, 0.5f, 0.012f, 0.53333336f, 0, 0, 0};

  MatxKalman() {
    transition(0, 4) = 1.0f;
    transition(1, 5) = 1.0f;
    transition(2, 6) = 0.1f;
    transition(4, 4) = 0.99f;
    transition(5, 5) = 0.99f;
    transition(6, 6) = 0.96f;
  }
  void predict() {
    state = transition * state;
    errorCov = transition * errorCov * transition.t() + processNoise;
  }
  void correct(const cv::Vec4f& measurement) {
    const cv::Matx<float, 4, 7> measuredRows = measurementMatrix * errorCov;
    const cv::Matx44f innovation = measuredRows * measurementMatrix.t() + measurementNoise;
    const cv::Matx<float, 7, 4> gain = innovation.solve(measuredRows, cv::DECOMP_CHOLESKY).t();
    state = state + gain * (measurement - measurementMatrix * state);
    errorCov = errorCov - gain * measuredRows;
  }
};

void BM_FixedSizeKalmanFloor(benchmark::State& state) {
  std::vector<MatxKalman> filters(static_cast<std::size_t>(state.range(0)));
  const cv::Vec4f measurement(0.5f, 0.5f, 0.012f, 0.53333336f);
  for (auto _ : state) {
    for (MatxKalman& filter : filters) {
      filter.predict();
      filter.correct(measurement);
      benchmark::DoNotOptimize(filter.state);
    }
  }
}

void BM_BoxKalmanFilter(benchmark::State& state) {
  std::vector<BoxKalmanFilter> filters(static_cast<std::size_t>(state.range(0)),
                                       BoxKalmanFilter({0.5f, 0.5f, 0.012f, 0.53333336f, 0, 0, 0}));
  const BoxKalmanFilter::Measurement measurement(0.5f, 0.5f, 0.012f, 0.53333336f);
  for (auto _ : state) {
    for (BoxKalmanFilter& filter : filters) {
      benchmark::DoNotOptimize(filter.predict());
      benchmark::DoNotOptimize(filter.correct(measurement));
    }
  }
}

BENCHMARK(BM_SortUpdate)->ArgsProduct({{1, 10, 50}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedSizeKalmanFloor)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxKalmanFilter)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvKalman)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
