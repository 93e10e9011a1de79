/*
 * Checks that a detector's resets and responses never run at the same time. Two threads change
 * settings while a third publishes frames, whose predictions are answered from a thread pool. Both
 * paths should meet on the component's sequence, and both end in ProbeDetector::busy(), which
 * notices a second caller. The counters are atomic because the test thread reads them while the
 * others still run.
 */
#include "components/detectors/base_detector_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "components/detectors/audio_analyzer_component.h"
#include "components/device_core.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "input/audio_frame.h"
#include "runtime/broadcaster.h"
#include "runtime/thread_pool.h"

namespace tavo::components {

using devices::AudioAnalyzerResult;
namespace {

using namespace std::chrono_literals;
using detection::audio::AudioClassifierResult;

// Answers every frame on one of several pool threads, so responses race each other and the caller.
class PooledPredictions final : public SoundPredictions {
 public:
  runtime::Future<Response> schedulePrediction(prediction::FramePtr<std::vector<float>> frame, std::int64_t) override {
    auto promise = std::make_shared<runtime::Promise<Response>>();
    pool.execute([promise, frame] {
      // The result is always present, so a response that is not counted was dropped by the
      // component's own rules, for instance because a later frame was answered first.
      promise->setValue(Response{frame, AudioClassifierResult(std::vector<float>(4, 0.5f))});
    });
    return promise->future();
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return std::nullopt; }

  runtime::ThreadPool pool{runtime::PoolOptions{.name = "responses", .threads = 4}};
};

// A detector kind that only records: how many resets and responses ran, and whether two ever ran at once.
class ProbeDetector final : public BaseDetectorComponent<AudioAnalyzerSettings, std::vector<float>,
                                                         AudioClassifierResult, AudioAnalyzerResult> {
 public:
  ProbeDetector(std::shared_ptr<SoundPredictions> predictions, core::Stopwatch& clock)
      : BaseDetectorComponent(std::move(predictions), clock, "ProbeDetector") {}

  // Opens the protected subscribe() to the test. As reset() below only counts, it never cancels or
  // renews this subscription.
  void feed(runtime::Stream<FramePtr> frames) { subscribe(std::move(frames)); }

  ComponentFeedback getFeedback() const override { return {ComponentState::RUNNING, ""}; }
  ComponentId getId() const override { return ComponentId::AUDIO_ANALYZER; }
  SettingsPtr getDefaultSettings() const override { return AudioAnalyzerSettings::defaults(); }

  void handlePredictionResult(const AudioClassifierResult&, const FramePtr&) override {
    busy();
    ++responses;
  }
  void reset(bool) override {
    busy();
    ++resets;
  }

  std::atomic<int> resets{0};
  std::atomic<int> responses{0};
  std::atomic<bool> overlapped{false};

 private:
  // Stays inside a little while, so a call racing this one shows.
  void busy() {
    // fetch_add() returns the count before this call: 0 means alone, 1 means another call is still
    // inside. The flag is never cleared, so one overlap is enough to fail the test.
    if (inside_.fetch_add(1) != 0) overlapped = true;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    inside_.fetch_sub(1);
  }
  std::atomic<int> inside_{0};
};

// Polls until the condition holds and gives up after 20 seconds, so a lost task fails the test
// instead of hanging it.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BaseDetectorComponentTest, SettingsChangesFromTwoThreadsAndFrameResponsesNeverOverlap) {
  devices::testing::DeviceTestBench bench;
  core::Stopwatch clock;
  auto predictions = std::make_shared<PooledPredictions>();
  bench.factory.registerComponent(ComponentId::AUDIO_ANALYZER, [&]() -> std::shared_ptr<Component> {
    return std::make_shared<ProbeDetector>(predictions, clock);
  });
  auto device = Device::create(7, "Lectern", std::nullopt, bench.registry);
  device->installNewDeviceComponent(ComponentId::AUDIO_ANALYZER, bench.factory);
  auto detector = device->getComponent<ProbeDetector>(BaseKind::AUDIO_ANALYZER);
  ASSERT_NE(detector, nullptr);
  // Resets that ran during installation are left out of the count below.
  const int resetsBefore = detector->resets;

  runtime::Broadcaster<ProbeDetector::FramePtr> frames;
  detector->feed(frames.stream());
  constexpr int kChanges = 300;
  constexpr int kFrames = 300;
  std::thread frameSource([&] {
    for (int i = 0; i < kFrames; ++i) {
      frames.publish(std::make_shared<const input::AudioFrame>(std::vector<float>(16, 0.1f), clock.nanoTime(), 0.1));
    }
  });
  std::vector<std::thread> editors;
  for (int e = 0; e < 2; ++e) {
    editors.emplace_back([&] {
      for (int i = 0; i < kChanges; ++i) detector->onSettingsChanged();
    });
  }
  // The threads use locals of this test by reference, so they are joined before anything is
  // checked.
  frameSource.join();
  for (auto& editor : editors) editor.join();

  // Two editors with 300 changes each must give exactly 600 resets, none lost or merged. It polls
  // because a reset queued behind a running task is run by that task's thread, perhaps after the
  // editor has finished.
  EXPECT_TRUE(eventually([&] { return detector->resets - resetsBefore == 2 * kChanges; }));
  EXPECT_TRUE(eventually([&] { return predictions->pool.queuedCount() == 0; }));
  // No exact number can be expected, since responses overtaken by a newer frame are skipped.
  EXPECT_GT(detector->responses, 0);
  EXPECT_FALSE(detector->overlapped);
  device->close();
  predictions->pool.close();
}

}  // namespace
}  // namespace tavo::components
