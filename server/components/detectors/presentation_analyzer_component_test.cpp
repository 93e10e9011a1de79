/*
 * Drives the presentation analyser on a device with a running dummy input and checks what it
 * publishes, sends to the browser and reports as feedback. The cut service behind it yields no
 * results, so tests push cut states in through feed(), which numbers the frames with rising
 * timestamps. Text readings stay pending in a scripted service until a test answers them by call
 * index, which lets answers arrive late, out of order, from another thread or not at all.
 * Published states are recorded through a subscription under the fixture's mutex, and live
 * messages are read from a recording service, counted from the last clearRecords().
 */
#include "components/detectors/presentation_analyzer_component.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "components/device_core.h"
#include "components/inputs/dummy/dummy_input_component.h"
#include "detection/ocr/ocr_detector.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "input/video_frame.h"
#include "live/testing/recording_state_streaming_service.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/eventually.h"

namespace tavo::components {

using devices::InputManager;
using devices::PresentationAnalysisState;
using devices::VideoInputComponent;
namespace {

using namespace std::chrono_literals;
using detection::VideoCutState;
using detection::cutdetection::CutDetectorResult;
using detection::ocr::OCRDetectorResult;
using detection::ocr::OCRLanguage;
using tavo::testing::eventually;
using S = VideoCutState;

// The cut service as the analyser sees it while its results are handed in by the test: every frame of the input
// is answered without a result, so only the test's calls move the analyser.
class SilentCutPredictions final : public CutPredictions {
 public:
  runtime::Future<Response> schedulePrediction(prediction::FramePtr<cv::Mat> frame, std::int64_t) override {
    return runtime::makeReadyFuture(Response{std::move(frame), std::nullopt});
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return std::nullopt; }
};

// Counts start attempts, including those that throw, so a test can tell a skipped retry from one
// that failed again. Unlike the contract it implements, it does not skip an already started
// detector, so the count also shows whether the analyser asked needlessly.
class FakeOcrDetector final : public PresentationOcr::Detector {
 public:
  explicit FakeOcrDetector(std::uint64_t identity, bool initialized = false)
      : identity_(identity), initialized_(initialized) {}

  bool isInitialized() const override { return initialized_.load(); }
  void initializeIfNecessary(const std::vector<OCRLanguage>& languages) override {
    ++initCalls;
    // A prepared failure comes before the language check, so it is thrown whatever the settings
    // hold.
    if (failWith) std::rethrow_exception(failWith);
    if (languages.empty()) throw std::invalid_argument("No OCR language given");
    initialized_.store(true);
  }
  std::uint64_t identity() const override { return identity_; }
  // Puts the detector back to not started while it keeps its identity, so the analyser sees the
  // same set of detectors with one that needs a new start.
  void lose() { initialized_.store(false); }

  std::atomic<int> initCalls{0};
  // Read without a lock, so set it before the detector is offered to the analyser.
  std::exception_ptr failWith;

 private:
  std::uint64_t identity_;
  std::atomic<bool> initialized_;
};

// A text service whose readings stay pending until the test answers them (or that answers at once with a
// prepared text), offering the detectors the test puts in.
class ScriptedOcr final : public PresentationOcr {
 public:
  // Keeps the frame because a response must carry it back. Copies of a call share the promise's
  // state, so answering a copy completes the future the analyser holds.
  struct Call {
    prediction::FramePtr<cv::Mat> frame;
    runtime::Promise<Response> promise;
  };

  std::optional<runtime::Future<Response>> schedulePrediction(prediction::FramePtr<cv::Mat> frame,
                                                              std::int64_t) override {
    std::lock_guard lock(mutex);
    // Leaves before the call is recorded, so a refused frame does not raise callCount().
    if (givesNothing) return std::nullopt;
    if (onSchedule) onSchedule();
    Call call{frame, {}};
    auto future = call.promise.future();
    // Completing the promise under the mutex is harmless here: the future has not been handed out
    // yet, so no continuation can run and call back into this object.
    if (answerAtOnce)
      call.promise.setValue(
          Response{frame, answerAtOnce->empty() ? std::nullopt : std::optional(result(*answerAtOnce))});
    calls.push_back(std::move(call));
    return future;
  }
  std::vector<std::shared_ptr<Detector>> getPredictors(std::int64_t) override {
    std::lock_guard lock(mutex);
    // Stands for a service that cannot list its detectors, which the analyser has to treat
    // differently from a detector that fails to start.
    if (listingFails) throw std::runtime_error("worker pool closed");
    return {detectors.begin(), detectors.end()};
  }

  static OCRDetectorResult result(const std::string& text) {
    // Widens each char to one UTF-16 unit, which is correct for ASCII text and not for multi-byte
    // UTF-8, so keep scripted texts ASCII.
    return OCRDetectorResult(std::u16string(text.begin(), text.end()));
  }
  // Answers reading `index` with `text` (no result for an empty one).
  void answer(std::size_t index, const std::string& text) {
    // The call is copied under the mutex and answered after its release. setValue runs the
    // analyser's continuation on this thread, and that may schedule another reading, which takes
    // the same mutex and would deadlock.
    Call call;
    {
      std::lock_guard lock(mutex);
      call = calls.at(index);
    }
    call.promise.setValue(Response{call.frame, text.empty() ? std::nullopt : std::optional(result(text))});
  }
  std::size_t callCount() {
    std::lock_guard lock(mutex);
    return calls.size();
  }

  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<std::shared_ptr<FakeOcrDetector>> detectors;
  bool givesNothing = false;
  bool listingFails = false;
  std::optional<std::string> answerAtOnce;
  std::function<void()> onSchedule;  // under the mutex
};

// An absent reading means the change went out without text.
struct Published {
  S cutState;
  std::optional<autocut::PresentationReaderState> reading;
};

// A presentation analyser beside a running dummy input on one device; cut results are handed in by the test.
class PresentationAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerDummyInputComponent(bench.factory, {inputs, clock, scheduler, preview});
    // The factory hands the fixture's own OCR script and state recorder to the analyser, so tests
    // can steer and inspect them after installation.
    bench.factory.registerComponent(ComponentId::PRESENTATION_ANALYZER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<PresentationAnalyzerComponent>(std::make_shared<SilentCutPredictions>(), ocr, states,
                                                             scheduler, clock);
    });
    device = Device::create(3, "Slides", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    input = device->getComponent<VideoInputComponent>(BaseKind::INPUT);
    input->setEnabled(true);
    // Feedback about the video input takes precedence over the analyser's own, so an input that is
    // still starting would distort later feedback checks.
    ASSERT_TRUE(eventually([&] { return input->getFeedback().state == ComponentState::RUNNING; }, 10s));
    device->installNewDeviceComponent(ComponentId::PRESENTATION_ANALYZER, bench.factory);
    analyzer = device->getComponent<PresentationAnalyzerComponent>(BaseKind::PRESENTATION_ANALYZER);
    // Subscribed before the analyser is enabled, so the record starts with its first update.
    updates = analyzer->getUpdates().subscribe([this](const PresentationAnalysisState& state) {
      // The hook runs before the mutex is taken. A hook that sleeps delays the recording of its
      // state but does not block publishedStates() or another publishing thread at this lock.
      if (onPublish) onPublish(state);
      std::lock_guard lock(mutex);
      published.push_back({state.cutState, state.readerState});
    });
    analyzer->setEnabled(true);
  }
  void TearDown() override {
    // The analyser holds a reference to the scheduler for its time-outs, so the device is closed
    // while the scheduler is still running.
    device->close();
    EXPECT_TRUE(scheduler.close());
  }

  // Absent lists and zero thresholds select the defaults: DEU and ENG, the excluded words break
  // and Pause, more than 70 words and more than 20 digits.
  void useSettings(bool ocrEnabled, std::vector<std::string> inclusion = {}) {
    analyzer->setSettings(PresentationAnalyzerSettingsRecord::of(
        PresentationAnalyzerSettings(ocrEnabled, std::nullopt, inclusion, std::nullopt, 0, 0)));
  }
  // Offers a detector that is already started, so changes are read from the first frame without a
  // warm-up.
  void readyDetector() {
    std::lock_guard lock(ocr->mutex);
    ocr->detectors = {std::make_shared<FakeOcrDetector>(1, true)};
  }
  // Calls the analyser directly on the test's thread. The timestamp keeps rising across calls and
  // resets, and the analyser uses it to tell an older frame's reading from a newer one.
  void feed(S state, int times = 1) {
    for (int i = 0; i < times; ++i) {
      analyzer->handlePredictionResult(CutDetectorResult(state), input::makeVideoFrame(cv::Mat(), ++timestamp));
    }
  }
  std::vector<Published> publishedStates() {
    // Copies under the lock because time-outs and answered readings may publish from other
    // threads.
    std::lock_guard lock(mutex);
    return published;
  }
  std::vector<S> publishedCutStates() {
    std::vector<S> found;
    for (const auto& p : publishedStates()) found.push_back(p.cutState);
    return found;
  }
  std::vector<S> liveCutStates() {
    std::vector<S> found;
    const auto sent = states.states();
    for (std::size_t i = liveSeen; i < sent.size(); ++i) {
      const auto& state = sent[i];
      // The recorder holds live messages of several kinds, so others are skipped and do not upset
      // the expected sequence.
      if (auto* cut = std::get_if<live::VideoCutStateDto>(&state)) found.push_back(cut->state);
    }
    return found;
  }
  void clearRecords() {
    {
      std::lock_guard lock(mutex);
      published.clear();
    }
    // Moves the starting index past what was sent so far instead of emptying the recorder.
    liveSeen = states.states().size();
  }
  ComponentFeedback feedback() const { return analyzer->getFeedback(); }

  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch clock;
  runtime::ScheduledThreadPool scheduler{{.name = "presentation-test", .threads = 2}};
  devices::testing::RecordingClientSocket preview;
  live::testing::RecordingStateStreamingService states;
  std::shared_ptr<ScriptedOcr> ocr = std::make_shared<ScriptedOcr>();
  std::shared_ptr<Device> device;
  std::shared_ptr<VideoInputComponent> input;
  std::shared_ptr<PresentationAnalyzerComponent> analyzer;
  std::function<void(const PresentationAnalysisState&)> onPublish;
  std::mutex mutex;
  std::vector<Published> published;
  // Declared after onPublish, mutex and published, which its callback uses, so it is destroyed
  // before them.
  runtime::Subscription updates;
  std::int64_t timestamp = 0;
  std::size_t liveSeen = 0;  // live messages before this index were sent before clearRecords()
};

TEST_F(PresentationAnalyzerTest, SmoothsTenResultsAndReadsOnlyWhereANewPictureMayShow) {
  struct Step {
    S state;
    int times;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<S> live;
    std::vector<S> published;
    std::size_t readings;
  };
  // Smoothing works on the last ten results. In the first case the cut is result 11 and stays in
  // the window up to result 20; result 21 pushes it out and the state returns to NONE. Black needs
  // every held result to be black: nine leave an older NONE in the window, while a single one
  // right after a reset is enough. For the cut turning black, the tenth black result removes the
  // cut.
  const std::vector<Case> cases = {
      {"one cut holds for ten results",
       {{S::NONE, 10}, {S::CUT, 1}, {S::NONE, 10}},
       {S::CUT, S::NONE},
       {S::CUT, S::NONE},
       1},
      {"nine black and one other are not black", {{S::NONE, 10}, {S::BLACK, 9}, {S::NONE, 1}}, {}, {}, 0},
      {"ten black in a row are", {{S::NONE, 10}, {S::BLACK, 10}}, {S::BLACK}, {S::BLACK}, 0},
      {"after a reset the first black decides", {{S::BLACK, 1}}, {S::BLACK}, {S::BLACK}, 0},
      {"an animation is read when it begins and when it ends",
       {{S::NONE, 1}, {S::ANIMATION, 1}, {S::NONE, 10}},
       {S::ANIMATION, S::NONE},
       {S::ANIMATION, S::NONE},
       2},
      {"a cut turning black is not read", {{S::CUT, 1}, {S::BLACK, 10}}, {S::CUT, S::BLACK}, {S::CUT, S::BLACK}, 1},
      {"a cut outweighs an animation",
       {{S::ANIMATION, 1}, {S::CUT, 1}},
       {S::ANIMATION, S::CUT},
       {S::ANIMATION, S::CUT},
       2},
  };
  readyDetector();
  // Readings complete while feed() is still running, so the published lists can be compared
  // without waiting.
  ocr->answerAtOnce = "";
  for (const auto& c : cases) {
    // Empties the window so that no case inherits results from the one before. The records are
    // cleared afterwards, which leaves anything the reset itself sends out of the comparison.
    analyzer->reset(true);
    const std::size_t readsBefore = ocr->callCount();
    clearRecords();
    for (const auto& step : c.steps) feed(step.state, step.times);
    EXPECT_EQ(liveCutStates(), c.live) << c.name;
    EXPECT_EQ(publishedCutStates(), c.published) << c.name;
    EXPECT_EQ(ocr->callCount() - readsBefore, c.readings) << c.name;
  }

  // The single cut stays the smoothed state for itself and the nine results after it.
  analyzer->reset(true);
  feed(S::NONE, 10);
  feed(S::CUT);
  feed(S::NONE, 9);
  EXPECT_EQ(analyzer->getCutState(), S::CUT);
  feed(S::NONE);
  EXPECT_EQ(analyzer->getCutState(), S::NONE);
}

// No detector is offered here, yet the feedback is RUNNING: with reading switched off, the
// readiness of text recognition does not count.
TEST_F(PresentationAnalyzerTest, WithoutReadingEveryChangeGoesOutAtOnce) {
  useSettings(false);
  feed(S::CUT);
  // Ten results are needed to push the cut out of the window and bring about the second change.
  feed(S::NONE, 10);
  const auto states = publishedStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_FALSE(states[0].reading);
  EXPECT_FALSE(states[1].reading);
  EXPECT_EQ(ocr->callCount(), 0u);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

TEST_F(PresentationAnalyzerTest, ALaterChangeWaitsForAnEarlierReading) {
  readyDetector();
  feed(S::CUT);
  feed(S::NONE, 10);  // ready at once, held behind the cut's reading
  EXPECT_TRUE(publishedStates().empty());

  std::thread reader([&] { ocr->answer(0, "Kaffee Pause"); });
  // Joining first means that everything the answer publishes on the other thread is recorded
  // before the checks.
  reader.join();
  const auto states = publishedStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].cutState, S::CUT);
  ASSERT_TRUE(states[0].reading);
  EXPECT_TRUE(states[0].reading->hasExclusionKeyword);
  EXPECT_EQ(states[0].reading->currentText, "Kaffee Pause");
  EXPECT_EQ(states[1].cutState, S::NONE);
  // The step from CUT to NONE is not read, so it carries no text even though an accepted reading
  // exists.
  EXPECT_FALSE(states[1].reading);
  // Feedback still names the last accepted reading after the state has moved on to NONE.
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, "Detected excluded keyword"}));
}

// Ticket order alone is not enough: two threads may each hold a released state. The sleep comes
// before the cut is recorded, so without a common publication lock NONE would be recorded first.
TEST_F(PresentationAnalyzerTest, AStateReleasedWhileAnEarlierOneIsStillBeingPublishedWaitsForIt) {
  readyDetector();
  std::atomic<bool> publishingFirst{false};
  onPublish = [&](const PresentationAnalysisState& state) {
    if (state.cutState != S::CUT) return;
    publishingFirst.store(true);
    std::this_thread::sleep_for(300ms);  // a slow subscriber on the reading's thread
  };
  feed(S::CUT);
  // Nine results leave the cut as the oldest entry in the window, so exactly one more NONE
  // triggers the next change at the chosen moment.
  feed(S::NONE, 9);
  std::thread reader([&] { ocr->answer(0, "Agenda 2024"); });
  // Waits until the reader thread is inside the subscriber, so that the next change really
  // overlaps with that publication.
  ASSERT_TRUE(eventually([&] { return publishingFirst.load(); }));
  feed(S::NONE);  // completes the next ticket on this thread while the cut is still being handed out
  reader.join();
  EXPECT_EQ(publishedCutStates(), (std::vector<S>{S::CUT, S::NONE}));
}

TEST_F(PresentationAnalyzerTest, ReadingsThatFailTimeOutOrComeTooLateLeaveTheStateWithoutText) {
  devices::testing::LogCapture log;
  readyDetector();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void(std::size_t)> answer;
    bool warned;
  };
  // The slow case must stay last, because the late answer after the loop goes to the most recent
  // recorded call.
  const std::vector<Case> cases = {
      {"failing", [] {},
       [&](std::size_t index) {
         ScriptedOcr::Call call;
         {
           std::lock_guard lock(ocr->mutex);
           call = ocr->calls.at(index);
         }
         call.promise.setException(std::runtime_error("recogniser crashed"));
       },
       true},
      {"empty", [] {}, [&](std::size_t index) { ocr->answer(index, ""); }, false},
      {"nothing scheduled", [&] { ocr->givesNothing = true; }, [](std::size_t) {}, false},
      {"slow", [] {}, [](std::size_t) {}, false},
  };
  for (const auto& c : cases) {
    analyzer->reset(true);
    clearRecords();
    log.clear();
    c.prepare();
    // Index of the reading that the next cut will request. When nothing is scheduled it points
    // past the end, and that case's answer ignores it.
    const std::size_t index = ocr->callCount();
    feed(S::CUT);
    c.answer(index);
    // The wait has to outlast the analyser's two-second time-out, which is what releases the slow
    // case.
    ASSERT_TRUE(eventually([&] { return !publishedStates().empty(); }, 5s)) << c.name;
    EXPECT_FALSE(publishedStates().front().reading) << c.name;
    EXPECT_EQ(log.contains("Failed to execute OCR prediction: recogniser crashed"), c.warned) << c.name;
    // For cases without an expected warning, this also rules out the message with a different
    // cause.
    EXPECT_FALSE(log.contains("Failed to execute OCR prediction") && !c.warned) << c.name;
    ocr->givesNothing = false;
  }
  // The slow reading arrives after its time-out: ignored.
  ocr->answer(ocr->callCount() - 1, "Kaffee Pause");
  // The count is still the one from the slow case, so the late answer neither published a second
  // state nor, as the feedback shows, became the current reading.
  EXPECT_EQ(publishedStates().size(), 1u);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

// Covers two ways a reading becomes obsolete. Frame 1 is read before a reset and answered after
// it. Then frame 2 (cut) and frame 13 (animation) are read and answered in reverse order.
TEST_F(PresentationAnalyzerTest, ReadingsOfAnEarlierGenerationOrAnOlderFrameAreNotKept) {
  useSettings(true, {"Agenda"});
  readyDetector();
  feed(S::CUT);
  analyzer->reset(true);  // the pending cut belongs to the old generation now
  ocr->answer(0, "Kaffee Pause");
  EXPECT_TRUE(publishedStates().empty());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  feed(S::CUT);        // reading 1, older frame
  feed(S::NONE, 10);   // no reading
  feed(S::ANIMATION);  // reading 2, newer frame
  // The reading of frame 13 is accepted at once, but its state and the NONE before it wait behind
  // the open ticket of frame 2.
  ocr->answer(2, "Agenda 2024");
  EXPECT_TRUE(publishedStates().empty());
  ocr->answer(1, "Kaffee Pause");  // older than the accepted one: dropped, its state goes out bare
  const auto states = publishedStates();
  // All three changes go out in the order they happened: the cut without its rejected text, NONE,
  // and the animation with its reading.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_FALSE(states[0].reading);
  EXPECT_FALSE(states[1].reading);
  ASSERT_TRUE(states[2].reading);
  EXPECT_TRUE(states[2].reading->hasInclusionKeyword);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, "Detected inclusion keyword"}));
}

TEST_F(PresentationAnalyzerTest, FeedbackNamesWhatTheLastReadingFound) {
  useSettings(true, {"Agenda"});
  readyDetector();
  struct Case {
    std::string text;
    std::string message;
  };
  // Matching ignores case and tolerates a missing letter: "Paus" still counts as Pause, "Pau" does
  // not. An excluded word wins over an included one, as in "Agenda Pause". The digit limit must be
  // exceeded, so 21 digits are reported and 20 are not.
  const std::vector<Case> cases = {
      {"Kaffee Pause", "Detected excluded keyword"},         {"kaffee pause", "Detected excluded keyword"},
      {"Kaffee Paus", "Detected excluded keyword"},          {"Pau", ""},
      {"Agenda 2024", "Detected inclusion keyword"},         {"Agenda Pause", "Detected excluded keyword"},
      {"123456789012345678901", "Detected lots of numbers"}, {"12345678901234567890", ""},
  };
  std::string manyWords;
  // 71 words are one more than the default limit of 70.
  for (int i = 0; i < 71; ++i) manyWords += "word ";
  auto all = cases;
  all.push_back({manyWords, "Detected lots of words"});
  for (const auto& c : all) {
    // Without the reset the earlier cut would still be in the window, so another cut would change
    // nothing and no reading would be requested.
    analyzer->reset(true);
    const std::size_t index = ocr->callCount();
    feed(S::CUT);
    ocr->answer(index, c.text);
    EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, c.message})) << c.text;
  }
}

TEST_F(PresentationAnalyzerTest, ReadinessFollowsTheDetectorsTheServiceOffers) {
  devices::testing::LogCapture log;
  // Asking for feedback runs the readiness check itself. No detectors on offer counts as still
  // loading, not as a failure.
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "OCR is initializing..."}));
  EXPECT_TRUE(log.contains("No predictors found, skipping initialization"));

  ocr->listingFails = true;
  // A listing that throws is handled like an empty one, so the state stays LOADING and a later
  // request can recover.
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "OCR is initializing..."}));
  EXPECT_TRUE(log.contains("Failed to get predictors. Returning empty predictors: worker pool closed"));
  ocr->listingFails = false;

  // A set that failed is not tried again until it changes or the settings do.
  auto failing = std::make_shared<FakeOcrDetector>(7);
  failing->failWith = std::make_exception_ptr(detection::ocr::TesseractFailedToInitializeException("no tessdata"));
  ocr->detectors = {failing};
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "OCR initialization failed"}));
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "OCR initialization failed"}));
  // Two feedback requests but one start: the second is answered from the remembered failure.
  EXPECT_EQ(failing->initCalls.load(), 1);
  EXPECT_TRUE(log.contains("Failed to initialize OCR detector: no tessdata"));
  EXPECT_TRUE(log.contains("Skipping OCR initialization retry after previous failure"));

  useSettings(true);
  // The settings change lifts the block on retrying. The exact number of attempts is left open and
  // becomes the baseline for the check on the replaced detector below.
  EXPECT_GE(failing->initCalls.load(), 2);
  const int afterSettings = failing->initCalls.load();

  // Its identity differs from the failed detector's, so the set counts as changed and is tried
  // without another settings change.
  auto replacement = std::make_shared<FakeOcrDetector>(8);
  ocr->detectors = {replacement};
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_EQ(replacement->initCalls.load(), 1);
  EXPECT_EQ(failing->initCalls.load(), afterSettings);
  EXPECT_TRUE(log.contains("Finished initializing OCR workers. Initialization status: true"));

  // New languages leave an initialised detector as it is; one that lost its start is started again with them.
  analyzer->setSettings(PresentationAnalyzerSettingsRecord::of(PresentationAnalyzerSettings(
      true, std::vector<OCRLanguage>{OCRLanguage::FRA}, std::nullopt, std::nullopt, 0, 0)));
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_EQ(replacement->initCalls.load(), 1);
  replacement->lose();
  // The loss is noticed by the feedback request, which restarts the detector before answering, so
  // RUNNING is reported straight away.
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_EQ(replacement->initCalls.load(), 2);
  EXPECT_TRUE(log.contains("OCR workers were marked initialized but predictors are no longer initialized"));

  // No language: the detector refuses, and the status is FAILED.
  analyzer->setSettings(PresentationAnalyzerSettingsRecord::of(
      PresentationAnalyzerSettings(true, std::vector<OCRLanguage>{}, std::nullopt, std::nullopt, 0, 0)));
  // A started detector would be left alone despite the empty language list, so it has to lose its
  // start for the refusal to show.
  replacement->lose();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "OCR initialization failed"}));
  EXPECT_TRUE(log.contains("Invalid OCR settings: No OCR language given"));

  // A failed set publishes relevant changes at once, without asking the service.
  clearRecords();
  // The failure is remembered from the feedback request above, so the cut has no reading to wait
  // for and can be checked directly after feed().
  const std::size_t calls = ocr->callCount();
  feed(S::CUT);
  EXPECT_EQ(ocr->callCount(), calls);
  ASSERT_EQ(publishedStates().size(), 1u);
  EXPECT_FALSE(publishedStates().front().reading);
}

// With no detector on offer the analyser still submits the frame, since that is what makes the
// service bring up a worker. One change thus takes two readings but yields one published state.
TEST_F(PresentationAnalyzerTest, TheFirstFrameBringsTheDetectorUpAndIsReadOnceMore) {
  auto detector = std::make_shared<FakeOcrDetector>(5);
  // Like the service: the first frame starts a worker, whose detector is then offered; the warm-up frame itself
  // comes back without a result.
  ocr->onSchedule = [&] {
    // Runs with the script's mutex already held, so it assigns directly; locking here would
    // deadlock. The check for an empty list leaves the detector in place on the second reading.
    if (ocr->detectors.empty()) ocr->detectors = {detector};
  };
  feed(S::CUT);
  ASSERT_EQ(ocr->callCount(), 1u);
  ocr->answer(0, "");
  // The second reading is requested while the first answer is being handled, after the detector
  // has been started, so it can be counted at once.
  ASSERT_EQ(ocr->callCount(), 2u);
  EXPECT_EQ(detector->initCalls.load(), 1);
  ocr->answer(1, "Kaffee Pause");
  const auto states = publishedStates();
  ASSERT_EQ(states.size(), 1u);
  ASSERT_TRUE(states[0].reading);
  EXPECT_EQ(states[0].reading->currentText, "Kaffee Pause");
}

TEST_F(PresentationAnalyzerTest, VideoFeedbackComesBeforeTheReadingsOwn) {
  // With a started detector, text recognition has nothing to report, so each message below comes
  // from the video input or the analyser's own switch.
  readyDetector();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  input->setEnabled(false);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::WARN, "Video input disabled"}));
  analyzer->setEnabled(false);
  // The analyser's own switch outranks the input: it reports OFF although the input is still
  // disabled.
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  analyzer->setEnabled(true);
  device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Missing video input"}));
}

TEST_F(PresentationAnalyzerTest, UninstallTellsTheBrowserNoneAndEndsTheUpdates) {
  // Leaves a state other than NONE standing, so the NONE sent on uninstalling is a real change for
  // the browser. Black is not read, so no detector is needed.
  feed(S::BLACK);
  std::atomic<bool> completed{false};
  // A separate observer with just the completion callback, because the fixture's subscription
  // listens for values alone.
  auto watcher = analyzer->getUpdates().subscribe(
      runtime::Observer<PresentationAnalysisState>{nullptr, nullptr, [&] { completed.store(true); }});
  clearRecords();
  device->uninstallComponent(BaseKind::PRESENTATION_ANALYZER);
  EXPECT_EQ(liveCutStates(), (std::vector<S>{S::NONE}));
  EXPECT_TRUE(completed.load());
}

// Checks the settings record by itself, without a device.
TEST(PresentationAnalyzerSettingsTest, ReadsDefaultsNormalisesAndRefusesUnknownLanguages) {
  const auto defaults = PresentationAnalyzerComponent::defaultSettings();
  EXPECT_EQ(defaults->toString(),
            "PresentationAnalyzerSettings[ocrEnabled=true, languages=[DEU, ENG], inclusionKeywords=[], "
            "exclusionKeywords=[break, Pause], lotsOfTextThreshold=70, lotsOfDigitsThreshold=20]");

  // Omitted lists and thresholds of zero or below take the defaults, here 70 and 20, so the record
  // equals the default one and must hash alike.
  const auto read = PresentationAnalyzerSettingsRecord::fromJson(
      {{"ocrEnabled", true}, {"lotsOfTextThreshold", 0}, {"lotsOfDigitsThreshold", -3}});
  EXPECT_TRUE(read->equals(*defaults));
  EXPECT_EQ(read->hashCode(), defaults->hashCode());

  // A language list given as empty stays empty, unlike an omitted one, which becomes DEU and ENG.
  const auto empty = PresentationAnalyzerSettingsRecord::fromJson(
      {{"ocrEnabled", false}, {"languages", nlohmann::ordered_json::array()}, {"inclusionKeywords", {"Agenda"}}});
  EXPECT_TRUE(empty->record().languages().empty());
  EXPECT_EQ(empty->record().inclusionKeywords(), std::vector<std::string>{"Agenda"});
  // Writing to JSON and reading back must keep the empty list too, or saving the settings would
  // bring the default languages back.
  EXPECT_EQ(PresentationAnalyzerSettingsRecord::fromJson(empty->toJson())->toString(), empty->toString());

  // One unknown language refuses the whole record, even beside a known one.
  EXPECT_THROW(PresentationAnalyzerSettingsRecord::fromJson({{"languages", {"DEU", "ITA"}}}), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::components
