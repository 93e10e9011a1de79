// The road of a video frame. BM_FrameRoad, its head: one 1920x1080 BGR frame from a source through its
// subscriber's crop, the 1280x720 size limit and the PTZ source modifier to four subscribers of the device's video
// stream; it reports the time per frame (p50, p99) and checks that the four subscribers share one picture.
// BM_DetectorRoad and BM_DirectRoad, the rest of it; BM_LectureStep, the lecture director component's step against
// the director's alone, is in lecture_step_bench.cpp.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "autocut/idle_auto_cut_service.h"
#include "components/controllers/simulated/simulated_crop_controller_component.h"
#include "components/detectors/person_tracker_component.h"
#include "components/directors/head_director_component.h"
#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_video_input_component.h"
#include "director/head_tracking_director.h"
#include "input/ptz_source_modifier.h"
#include "input/video_input.h"
#include "live/discarding_live_services.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/broadcaster.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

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
  tavo::input::PTZSourceModifier modifier;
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

// The rest of the road, on one device: 1280x720 frames from its video input through the person tracker component
// (a pose service that answers at once with one person), PersonTracker.update, the update stream, the head-tracking
// director component and setMovement on the crop camera over the input's own crop stage. Against it, in the same
// run, the same frames and results fed straight to PersonTracker.update and HeadTrackingDirector.update with the
// same crop camera. Reports p50/p99 per frame of each; their ratio is the components' share.
namespace road {

namespace devices = tavo::devices;
namespace components = tavo::components;
namespace director = tavo::director;
namespace live = tavo::live;

// Answers every frame at once with the same one-person result.
class InstantPoses final : public components::PosePredictions {
 public:
  InstantPoses() : result_(*tavo::tracking::testing::syntheticResult({{.x = 0.55f, .top = 0.2f}})) {}
  tavo::runtime::Future<Response> schedulePrediction(tavo::prediction::FramePtr<cv::Mat> frame, std::int64_t) override {
    tavo::runtime::Promise<Response> promise;
    promise.setValue(Response{std::move(frame), result_});
    return promise.future();
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return std::nullopt; }

 private:
  tavo::detection::pose::PoseEstimatorResult result_;
};

class NoSwitcher final : public tavo::switcher::SwitcherService {
 public:
  void init(tavo::switcher::SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override {}
  bool isConnected() const override { return false; }
  void disconnect() override {}
};

struct Services {
  tavo::core::Stopwatch clock;
  tavo::runtime::ScheduledThreadPool scheduler{{.name = "road-bench", .threads = 1}};
  tavo::core::MemoryPreferenceStore store;
  tavo::core::DisabledAnalyticsService analytics;
  tavo::preferences::PreferencesService preferences{store, analytics};
  live::DiscardingStateStreamingService live;
  NoSwitcher switcher;
  tavo::autocut::IdleAutoCutService autoCut;
  tavo::tracking::DroppingFaceRecognitionService faces;
  tavo::tracking::DroppingReIdService reIds;
  tavo::tracking::testing::ScriptedRealPersonCheck realPersons;
  std::shared_ptr<InstantPoses> poses = std::make_shared<InstantPoses>();
  cv::Mat picture{720, 1280, CV_8UC3, cv::Scalar(40, 80, 120)};
};

void report(benchmark::State& state, std::vector<double> millis) {
  state.counters["p50_ms"] = percentile(millis, 0.50);
  state.counters["p99_ms"] = percentile(millis, 0.99);
}

void BM_DetectorRoad(benchmark::State& state) {
  Services services;
  devices::testing::DeviceTestBench bench;
  bench.factory.registerComponent(devices::ComponentId::INPUT_DUMMY, [&]() -> std::shared_ptr<devices::Component> {
    return std::make_shared<devices::testing::FakeVideoInputComponent>(devices::ComponentId::INPUT_DUMMY, bench.log);
  });
  components::registerSimulatedCropControllerComponent(bench.factory, {services.scheduler, services.clock});
  bench.factory.registerComponent(devices::ComponentId::PERSON_TRACKER, [&]() -> std::shared_ptr<devices::Component> {
    return std::make_shared<components::PersonTrackerComponent>(services.faces, services.reIds, services.realPersons,
                                                                services.poses, services.live, services.clock);
  });
  components::registerHeadDirectorComponent(
      bench.factory, {services.preferences, services.clock, services.live, services.switcher, services.autoCut});
  auto device = devices::Device::create(1, "Road", std::nullopt, bench.registry);
  for (auto kind : {devices::ComponentId::INPUT_DUMMY, devices::ComponentId::CONTROLLER_SIMULATED_CROP,
                    devices::ComponentId::PERSON_TRACKER, devices::ComponentId::DIRECTOR_HEAD_TRACKING}) {
    device->installNewDeviceComponent(kind, bench.factory);
  }
  auto input = device->getComponent<devices::testing::FakeVideoInputComponent>(devices::BaseKind::INPUT);
  input->setEnabled(true);
  input->announce({devices::ComponentState::RUNNING, ""});
  for (auto kind : {devices::BaseKind::CONTROLLER, devices::BaseKind::TRACKER, devices::BaseKind::DIRECTOR}) {
    device->enableComponent(kind, true);
  }
  if (device->getComponentFeedback().at(devices::ComponentId::DIRECTOR_HEAD_TRACKING).state !=
      devices::ComponentState::RUNNING) {
    state.SkipWithError("the road is not running");
    return;
  }
  std::vector<double> millis;
  for (auto _ : state) {
    auto frame = tavo::input::makeVideoFrame(services.picture, services.clock.nanoTime());
    auto started = std::chrono::steady_clock::now();
    input->emit(frame);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  report(state, std::move(millis));
  device->close();
  services.scheduler.close();
}
BENCHMARK(BM_DetectorRoad)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_DirectRoad(benchmark::State& state) {
  Services services;
  tavo::input::PTZSourceModifier modifier;
  tavo::ptz::simulated::SimulatedCropPTZController camera(modifier, std::nullopt, services.scheduler, services.clock);
  tavo::tracking::PersonTracker tracker(services.faces, services.realPersons, services.reIds);
  auto settings = std::make_shared<const tavo::director::HeadTrackingDirectorComponentSettings>();
  auto director =
      tavo::director::HeadTrackingDirector::create(services.preferences, services.clock, settings, 1, services.live);
  tavo::detection::pose::PoseEstimatorResult result =
      *tavo::tracking::testing::syntheticResult({{.x = 0.55f, .top = 0.2f}});
  std::vector<double> millis;
  for (auto _ : state) {
    auto frame = tavo::input::makeVideoFrame(services.picture, services.clock.nanoTime());
    auto started = std::chrono::steady_clock::now();
    tracker.update(std::make_shared<const tavo::detection::pose::PoseEstimatorResult>(result), frame,
                   camera.getState().get());
    director->update(&tracker, &camera);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  report(state, std::move(millis));
  camera.close(true);
  services.scheduler.close();
}
BENCHMARK(BM_DirectRoad)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace road

}  // namespace

BENCHMARK_MAIN();
