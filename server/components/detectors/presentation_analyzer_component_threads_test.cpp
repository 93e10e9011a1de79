/*
 * Drives a presentation analyser with hand-made cut results while three kinds of work overlap:
 * readings by the text service, state updates to a subscriber, and feedback calls from a second
 * thread. A dummy input must be running before the analyser is installed and set up. The main
 * thread then feeds frames in rounds, pausing for different times between them, and counts what
 * comes out. At the end the feedback thread is joined first, then the subscription, device, text
 * service and scheduler are shut down in that order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "components/detectors/presentation_analyzer_component.h"
#include "components/device_core.h"
#include "components/inputs/dummy/dummy_input_component.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/recording_client_socket.h"
#include "input/video_frame.h"
#include "live/testing/recording_state_streaming_service.h"
#include "prediction/ocr/ocr_detection_service.h"
#include "runtime/metrics_registry.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/eventually.h"

namespace tavo::components {

using devices::InputManager;
using devices::PresentationAnalysisState;
using devices::VideoInputComponent;
namespace {

using namespace std::chrono_literals;
using detection::VideoCutState;
using detection::cutdetection::CutDetectorResult;

// Hands each frame straight back with no cut result, in a future that is already complete. The
// cuts in this test therefore come from the direct calls to handlePredictionResult, which keeps
// their number exact.
class SilentCuts final : public CutPredictions {
 public:
  runtime::Future<Response> schedulePrediction(prediction::FramePtr<cv::Mat> frame, std::int64_t) override {
    return runtime::makeReadyFuture(Response{std::move(frame), std::nullopt});
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return std::nullopt; }
};

// The analyser on the real text service, whose worker ends (closing the device's recogniser) whenever it has been
// idle for a moment, while cut changes ask for readings and another thread keeps asking for the feedback, which
// starts the recogniser again. Meant for the thread sanitiser as much as for the plain run.
TEST(PresentationAnalyzerThreadsTest, FeedbackDuringReadingsAndAWorkerEndingStayConsistent) {
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch clock;
  runtime::ScheduledThreadPool scheduler{{.name = "presentation-threads", .threads = 2}};
  runtime::ThreadPool responses({.name = "presentation-responses", .threads = 2});
  runtime::MetricsRegistry metrics;
  devices::testing::RecordingClientSocket preview;
  live::testing::RecordingStateStreamingService states;
  prediction::ocr::OCRDetectionService ocr(std::nullopt, responses, metrics, clock, 50ms);

  registerDummyInputComponent(bench.factory, {inputs, clock, scheduler, preview});
  // The lambda captures by reference, so it may run only while `ocr`, `states`, `scheduler` and
  // `clock` are alive.
  bench.factory.registerComponent(ComponentId::PRESENTATION_ANALYZER, [&]() -> std::shared_ptr<Component> {
    return std::make_shared<PresentationAnalyzerComponent>(std::make_shared<SilentCuts>(), presentationOcrOf(ocr),
                                                           states, scheduler, clock);
  });
  auto device = Device::create(9, "Slides", std::nullopt, bench.registry);
  device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
  auto input = device->getComponent<VideoInputComponent>(BaseKind::INPUT);
  input->setEnabled(true);
  // ASSERT leaves the test at once on a time-out, which is fine here because the feedback thread
  // has not been started yet.
  ASSERT_TRUE(tavo::testing::eventually([&] { return input->getFeedback().state == ComponentState::RUNNING; }, 10s));
  device->installNewDeviceComponent(ComponentId::PRESENTATION_ANALYZER, bench.factory);
  auto analyzer = device->getComponent<PresentationAnalyzerComponent>(BaseKind::PRESENTATION_ANALYZER);
  // The two zero thresholds are below 1 and so become the defaults, 70 and 20, and the absent
  // exclusion list becomes "break" and "Pause". The keyword "Agenda" matches the text drawn on the
  // slide below.
  analyzer->setSettings(PresentationAnalyzerSettingsRecord::of(PresentationAnalyzerSettings(
      true, std::vector{detection::ocr::OCRLanguage::ENG}, std::vector<std::string>{"Agenda"}, std::nullopt, 0, 0)));
  std::atomic<int> published{0};
  std::atomic<int> read{0};
  // Subscribed before the analyser is enabled, so no state published from then on is missed. The
  // counters are atomic because the callback may run on another thread than the one that reads
  // them.
  auto updates = analyzer->getUpdates().subscribe([&](const PresentationAnalysisState& state) {
    ++published;
    if (state.readerState) ++read;
  });
  analyzer->setEnabled(true);

  cv::Mat slide(360, 640, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::putText(slide, "Agenda 2024", {120, 200}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 0), 4);

  std::atomic<bool> done{false};
  std::thread asking([&] {
    while (!done.load()) {
      (void)analyzer->getFeedback();
      std::this_thread::sleep_for(2ms);
    }
  });
  // Rounds 0, 3, 6 and 9 end with the 400 ms pause, the other eight with 20 ms, so cuts arrive
  // both after a long idle time and soon after the last one.
  for (int round = 0; round < 12; ++round) {
    // One cut followed by ten frames without one: 132 frames and 12 cuts in all. The 24 states
    // awaited below are two for each cut.
    for (int i = 0; i < 11; ++i) {
      const auto state = i == 0 ? VideoCutState::CUT : VideoCutState::NONE;
      analyzer->handlePredictionResult(CutDetectorResult(state), input::makeVideoFrame(slide, clock.nanoTime()));
    }
    // Long enough for the idle worker to end now and then.
    std::this_thread::sleep_for(round % 3 == 0 ? 400ms : 20ms);
  }
  // Every change comes out, the last one once its reading or time-out is in.
  EXPECT_TRUE(tavo::testing::eventually([&] { return published.load() == 24; }, 10s)) << published.load();
  // The wait above is an EXPECT, so a time-out still gets here. Leaving the test with `asking`
  // unjoined would end the whole process through std::terminate.
  done.store(true);
  asking.join();
  // Asks for one reading at least, not a fixed number, since a change may also come out through a
  // time-out.
  EXPECT_GT(read.load(), 0);
  updates.cancel();
  device->close();
  ocr.destroy();
  EXPECT_TRUE(scheduler.close());
}

}  // namespace
}  // namespace tavo::components
