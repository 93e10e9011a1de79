/*
 * Drives a scripted video input component through its life under virtual time and checks what it
 * shows, logs, opens and passes on. Each test picks a source by name, enables the component and
 * runs the due tasks, then makes the source emit, end or fail by hand. The outcome is read from
 * three places: the recorder's announced feedback, the captured log and the number of inputs
 * connected. No real time passes: opens, reconnects and delays happen when the test runs due tasks
 * or advances the scheduler, so each delay can be checked to the millisecond.
 */
#include "devices/base_video_input_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_recorder.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "devices/testing/scripted_input_component.h"
#include "input/input_errors.h"
#include "input/testing/scripted_video_input.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::devices {
namespace {

using namespace std::chrono_literals;
using input::testing::ScriptedInputDescriptor;
using input::testing::ScriptedVideoInput;
using Announced = std::vector<std::string>;
using testing::ScriptedInputComponent;
using testing::ScriptedSettings;

// The cv::Mat constructor takes rows before columns, so height goes first; the default picture is
// 64 wide and 48 high, the numbers that the crop and zoom checks are worked out from.
cv::Mat picture(int width = 64, int height = 48) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3));
}

// One device with a scripted input component. Virtual time drives the component's executor, the reconnects
// and the shared streams' grace.
class VideoInputComponentTest : public ::testing::Test {
 protected:
  // The device id 3 and the name "Cam" given by install form the "Cam (3)" that the log checks
  // look for.
  void SetUp() override { component = install(3); }

  // The recorder is registered before the component is installed, so that it is already listening
  // to whatever the installation announces. One scheduler serves both as the reconnect scheduler
  // and as the input executor, and the component does not own it, so an uninstall leaves it
  // running for the rest of the test. Devices installed by one test share the recorder.
  std::shared_ptr<ScriptedInputComponent> install(std::int64_t deviceId) {
    auto device = Device::create(deviceId, "Cam", std::nullopt, bench.registry);
    devices.push_back(device);
    bench.registry.registerComponentDependencyListener(deviceId, recorder);
    auto created =
        std::make_shared<ScriptedInputComponent>(inputs, scheduler->clock(), *scheduler, preview, scheduler, false);
    device->installComponent(BaseKind::INPUT, created);
    return created;
  }
  // Descriptors made here share one connections record, and two with the same name are equal.
  // Equal descriptors share an open input, so a test that needs a fresh connect has to use another
  // name or close the first input. The crop belongs to the settings, not to the descriptor.
  SettingsPtr settingsFor(const std::string& name, std::optional<input::CropRect> crop = std::nullopt) {
    return std::make_shared<const ScriptedSettings>(ScriptedInputDescriptor(name, connections), crop);
  }
  // Sets a source, enables the component and lets the subscription happen.
  void start(const std::string& name = "cam") {
    component->setSettings(settingsFor(name));
    component->setEnabled(true);
    // Enabling only queues the open; until the due tasks run, no source is connected and source()
    // has nothing new to answer.
    scheduler->runDue();
  }
  // Answers the newest input connected by any component, so after a reconnect or new settings it
  // is another object. A test that still needs the older one has to keep its pointer beforehand.
  std::shared_ptr<ScriptedVideoInput> source() { return connections->last(); }
  // Each list is allocated on its own, so the returned reference and the pointer held by the
  // callback stay valid when a later call makes the outer vector grow.
  std::vector<input::VideoFramePtr>& watchVideo(const std::shared_ptr<ScriptedInputComponent>& of) {
    auto& frames = videos.emplace_back(std::make_unique<std::vector<input::VideoFramePtr>>());
    auto* into = frames.get();
    subscriptions.push_back(
        of->getVideoStream().subscribe([into](const input::VideoFramePtr& f) { into->push_back(f); }));
    return *frames;
  }

  // The order of these members matters, as they are destroyed in reverse. The component keeps
  // references to the input manager, the scheduler and the preview, which therefore come before
  // the devices and the component that use them.
  testing::DeviceTestBench bench;
  InputManager inputs;
  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>(1'000'000);
  testing::RecordingClientSocket preview;
  std::shared_ptr<ScriptedInputDescriptor::Connections> connections =
      std::make_shared<ScriptedInputDescriptor::Connections>();
  std::shared_ptr<testing::FeedbackRecorder> recorder =
      std::make_shared<testing::FeedbackRecorder>(ComponentId::INPUT_DUMMY);
  std::vector<std::shared_ptr<Device>> devices;
  std::vector<std::unique_ptr<std::vector<input::VideoFramePtr>>> videos;
  // Declared after the frame lists, so the subscriptions end before the lists their callbacks
  // write to are freed.
  std::vector<runtime::Subscription> subscriptions;
  std::shared_ptr<ScriptedInputComponent> component;
};

TEST_F(VideoInputComponentTest, EnablingGoesFromOffThroughLoadingToRunningAtTheFirstFrame) {
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""})) << "installed disabled";
  component->setSettings(settingsFor("cam"));
  // Only the last announcement is compared, so the test does not depend on how many came with the
  // installation. Taking them also empties the recorder for the next check.
  EXPECT_EQ(recorder->take().back(), "OFF");
  component->setEnabled(true);
  EXPECT_EQ(recorder->take(), (Announced{"LOADING"}));
  EXPECT_EQ(connections->count(), 0u) << "the source opens on the component's executor";
  scheduler->runDue();
  EXPECT_EQ(source()->subscriptionCount(), 1);

  source()->emit(picture(), 10);
  source()->emit(picture(), 20);
  EXPECT_EQ(recorder->take(), (Announced{"RUNNING"})) << "announced once";
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

TEST_F(VideoInputComponentTest, WithoutASourceItAsksForOneAndSchedulesNothing) {
  component->setEnabled(true);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Please select an input."}));
  // An input with nothing to open must not start a retry cycle: neither an open nor a reconnect is
  // left on the scheduler, although the feedback is an ERROR.
  EXPECT_EQ(scheduler->pendingCount(), 0u);
  EXPECT_EQ(connections->count(), 0u);
}

TEST_F(VideoInputComponentTest, FramesPassTheModifierToTheVideoStreamAndThePreviewWithoutCopies) {
  auto& video = watchVideo(component);
  start();
  auto frame = input::makeVideoFrame(picture(64, 48), 10);
  source()->emit(frame);
  ASSERT_EQ(video.size(), 1u);
  // Compares the pointers, not the pixels: the same frame object has to arrive. The preview check
  // below does the same with the address of the pixel data.
  EXPECT_EQ(video[0], frame) << "at rest the modifier hands the frame on as it is";
  ASSERT_EQ(preview.offers().size(), 1u);
  EXPECT_EQ(preview.offers()[0].deviceId, 3);
  EXPECT_EQ(preview.offers()[0].pixels, frame->frame().data);

  component->getPtzSourceModifier().stopAndMoveTo(0, 0, 2.0, 1.0);
  // With a zoom of 2.0 the window is half the picture's width, 64 / 2 = 32 columns. The new width
  // also shows that the modifier is applied before the frame reaches the video stream.
  source()->emit(picture(64, 48), 10 + 10'000'000'000);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[1]->frame().cols, 32) << "the window of the simulated camera";
}

TEST_F(VideoInputComponentTest, AVideoReaderThatRequestsNothingIsDroppedWithoutHoldingUpTheFrames) {
  auto& watched = watchVideo(component);
  auto idle = std::make_shared<runtime::SubscriptionState>();
  // A demand of 0 stands for a reader that never asks for a frame. The stream neither waits for it
  // nor buffers without limit; it ends that one subscription with an error.
  idle->limitDemand(0);
  std::string failure;
  int received = 0;
  component->getVideoStream().subscribeWith(idle, {[&](const input::VideoFramePtr&) { ++received; },
                                                   [&](std::exception_ptr error) {
                                                     try {
                                                       // An exception_ptr gives no access to its message,
                                                       // so it has to be rethrown and caught to read the
                                                       // text.
                                                       std::rethrow_exception(error);
                                                     } catch (const std::exception& e) {
                                                       failure = e.what();
                                                     }
                                                   }});
  start();
  source()->emit(picture(), 10);
  source()->emit(picture(), 20);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(failure, "Could not emit item downstream due to lack of requests");
  EXPECT_FALSE(idle->isActive());
  EXPECT_EQ(watched.size(), 2u) << "the other readers get every frame";
}

TEST_F(VideoInputComponentTest, APreviewThatFailsDoesNotStopTheFrames) {
  auto& video = watchVideo(component);
  // Set before the start, so the failure already meets the first frame. Both frames must still
  // reach the video stream, and the preview's failure must not turn into the input's feedback.
  preview.fail = true;
  start();
  source()->emit(picture(), 10);
  source()->emit(picture(), 20);
  EXPECT_EQ(video.size(), 2u);
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);
}

struct ReconnectCase {
  const char* what;
  bool fails;
  std::chrono::milliseconds delay;
  const char* feedback;
};

TEST_F(VideoInputComponentTest, ReopensAfterTheSourceEndsOrFailsAndStaysInErrorUntilTheFirstNewFrame) {
  const std::vector<ReconnectCase> cases{
      {"end", false, 100ms, "ERROR: Input stream ended"},
      {"failure", true, 5000ms, "ERROR: An error occurred: camera gone"},
  };
  for (const auto& c : cases) {
    start();
    source()->emit(picture(), 1);
    // Without this wait the stream would end right after its first picture and count as a short
    // one, which shows another text and keeps the error up after the reopening. Exactly
    // kLastingStream is enough, since the limit is included.
    scheduler->advanceBy(BaseVideoInputComponent::kLastingStream);  // a stream that ran
    recorder->take();
    // The connection count runs on over both cases, so the checks below compare against its value
    // at this point instead of a fixed number.
    auto connected = connections->count();

    c.fails ? source()->fail("camera gone") : source()->complete();
    EXPECT_EQ(recorder->take(), (Announced{c.feedback})) << c.what;
    // Stops one millisecond short of the delay, at 99 ms or 4999 ms, and then takes the last one,
    // which pins the delay from both sides.
    scheduler->advanceBy(c.delay - 1ms);
    EXPECT_EQ(connections->count(), connected) << c.what;
    scheduler->advanceBy(1ms);
    ASSERT_EQ(connections->count(), connected + 1) << c.what << ": the closed input is replaced by a new one";
    EXPECT_EQ(source()->subscriptionCount(), 1) << c.what;
    EXPECT_TRUE(recorder->take().empty()) << c.what << ": the reopening keeps the error";
    EXPECT_EQ(component->getFeedback().state, ComponentState::ERROR) << c.what;

    source()->emit(picture(), 2);
    source()->emit(picture(), 3);
    EXPECT_EQ(recorder->take(), (Announced{"RUNNING"})) << c.what;
    // The next round calls start() again, and enabling an input that is already on and not faulted
    // would do nothing, so it is switched off first. Emptying the recorder keeps the OFF out of
    // the next round's comparison.
    component->setEnabled(false);
    recorder->take();
  }
}

// However a source fails before its first picture, it is retried at the error pace and its failure is logged once,
// then counted, until a picture comes; the routine lines of each retry (the look-up, an unchanged feedback) belong
// to the failure, and each retried source is told so.
TEST_F(VideoInputComponentTest, ASourceThatFailsAtEveryReconnectIsLoggedOnceWithCountsUntilAPictureComes) {
  struct Case {
    const char* what;
    std::function<void()> fail;  // the source's failure, after each attempt
    const char* opening;         // thrown by every connect; null: the connect works
    const char* line;
    const char* feedback;
  };
  const std::vector<Case> cases{
      {"stream fails", [this] { source()->fail("camera gone"); }, nullptr,
       "Input of device Cam (3) failed: camera gone", "An error occurred: camera gone"},
      {"stream ends before a picture", [this] { source()->complete(); }, nullptr,
       "Input of device Cam (3) failed: The source sent no picture", "An error occurred: The source sent no picture"},
      {"cannot be opened", [] {}, "camera off", "Input of device Cam (3) failed to open: camera off",
       "Failed to open input: camera off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int attempts = 0;
    // The hook runs on each connect, including those that succeed, so it counts attempts in all
    // three cases and makes them fail only in the last one.
    connections->connectFailure = [&] {
      ++attempts;
      if (c.opening) throw input::InputIOError(c.opening);
    };
    testing::LogCapture log;
    // Using the case's text as the source name gives each case a descriptor of its own, so no
    // input left open by the previous case is reused.
    start(c.what);
    for (int failure = 1; failure <= 12; ++failure) {
      // Does nothing in the "cannot be opened" case, where the failure already happened inside the
      // attempt that start() or the last advance ran.
      c.fail();
      EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, c.feedback}));
      scheduler->advanceBy(4999ms);
      EXPECT_EQ(attempts, failure) << "retried at the error pace";
      scheduler->advanceBy(1ms);
      EXPECT_EQ(attempts, failure + 1);
    }
    // Twelve rounds pass the tenth failure but not a twentieth, so the log holds the first line
    // and one line with the count, nothing else.
    EXPECT_EQ(log.matching("Input of device"),
              (std::vector<std::string>{c.line, std::string(c.line) + " (10 times in a row)"}));
    EXPECT_EQ(log.matching("Component feedback updated for device Cam (3): ERROR").size(), 1u);
    EXPECT_EQ(log.matching("Found existing input").size() + log.matching("Connected to").size(), c.opening ? 0u : 1u)
        << "the look-up of the first attempt only";
    if (!c.opening) {
      // The first input was connected before anything had failed, so it is not told of a retry,
      // while the newest one is. The front of the list is this case's first input only because the
      // list is cleared at the end of each round.
      EXPECT_FALSE(connections->inputs.front()->toldRetrying());
      EXPECT_TRUE(source()->toldRetrying());
    }

    connections->connectFailure = nullptr;
    scheduler->advanceBy(5000ms);
    source()->emit(picture(), 1);
    // The counts differ by one because of where the failure arises. A source that cannot be opened
    // has failed at the start and at each of the 12 reconnects, 13 times; a stream has failed the
    // 12 times the loop made it fail, and its 13th connection is the one that now gives the
    // picture. For failures before a first picture, one picture is enough to end the series.
    EXPECT_EQ(log.matching("now over"), (std::vector<std::string>{std::string(c.line) + (c.opening ? " (13" : " (12") +
                                                                  " times in a row, now over)"}));
    source()->fail("cable pulled");
    EXPECT_EQ(log.matching("failed: cable pulled").size(), 1u) << "a new failure is logged again";
    component->setEnabled(false);
    connections->inputs.clear();
  }
}

// A stream that ends or fails soon after its first picture (a snapshot address, a camera that drops every
// connection) comes back so at each reconnect: one failure, logged once and counted, shown from its second time
// on until a stream lasts instead of RUNNING and back at each cycle, reopened quickly a few times and then at the
// error pace. A stream that lasts ends it.
TEST_F(VideoInputComponentTest, AStreamThatEndsSoonAfterItsFirstPictureIsOneFailureUntilAStreamLasts) {
  struct Case {
    const char* what;
    std::function<void()> end;
    const char* feedback;
    bool quickAtFirst;
  };
  const std::vector<Case> cases{
      {"ends", [this] { source()->complete(); }, "The source closes its stream after each picture", true},
      {"fails", [this] { source()->fail("camera gone"); }, "An error occurred: camera gone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogCapture log;
    start(c.what);
    source()->emit(picture(), 1);
    recorder->take();
    for (int cycle = 1; cycle <= 6; ++cycle) {
      SCOPED_TRACE(cycle);
      // One second after the first picture is well under the 10 seconds of kLastingStream, so each
      // stream in this loop counts as short.
      scheduler->advanceBy(1s);
      c.end();
      EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, c.feedback}));
      auto connected = connections->count();
      // A stream that ends is reopened after 100 ms in cycles 1 to 3 (kQuickRetries) and after
      // 5000 ms in cycles 4 to 6. One that fails waits 5000 ms from the first cycle on.
      auto delay = c.quickAtFirst && cycle <= BaseVideoInputComponent::kQuickRetries ? 100ms : 5000ms;
      scheduler->advanceBy(delay - 1ms);
      EXPECT_EQ(connections->count(), connected);
      scheduler->advanceBy(1ms);
      ASSERT_EQ(connections->count(), connected + 1);
      EXPECT_TRUE(source()->toldRetrying());
      source()->emit(picture(), 2);
      if (cycle == 1) {
        EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING) << "once may be chance";
      } else {
        EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, c.feedback}))
            << "a young stream of a source that keeps ending so is no recovery";
      }
    }
    auto error = std::string("ERROR: ") + c.feedback;
    // Seven announcements for six cycles: cycle 1 gives the error and then RUNNING, and cycles 2
    // to 6 give the error alone. The repeated error is announced each time even though its text is
    // unchanged.
    EXPECT_EQ(recorder->take(), (Announced{error, "RUNNING", error, error, error, error, error}));
    // Six failures stay below the tenth, where the first line with a count would appear, so the
    // log holds one line.
    EXPECT_EQ(log.matching("Input of device Cam (3) failed: "),
              (std::vector<std::string>{"Input of device Cam (3) failed: " +
                                        std::string(c.quickAtFirst ? c.feedback : "camera gone")}));
    // The feedback is logged when it changes to ERROR: in cycle 1, and in cycle 2 after the single
    // RUNNING. From then on it stays ERROR and adds no line, unlike the announcements above.
    EXPECT_EQ(log.matching("Component feedback updated for device Cam (3): ERROR").size(), 2u);

    // The stream opened in cycle 6 already gave its first picture, so 10 seconds later it has
    // lasted, and the next picture brings the recovery.
    scheduler->advanceBy(BaseVideoInputComponent::kLastingStream);
    source()->emit(picture(), 3);
    EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING) << "a stream that lasts";
    EXPECT_EQ(log.matching("now over").size(), 1u);
    EXPECT_FALSE(source()->toldRetrying());
    // Counted just before the end rather than compared with a fixed number, since the line that
    // says the failure is over repeats the same text and matches too.
    auto told = log.matching("Input of device Cam (3) failed: ").size();
    source()->complete();
    EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Input stream ended"}));
    EXPECT_EQ(log.matching("Input of device Cam (3) failed: ").size(), told) << "the end of a lasting stream";
    component->setEnabled(false);
    recorder->take();
  }
}

// The shared scheduler's threads never wait on a camera, nor does a start: a restored input and a reconnect open
// their source on the input's own executor.
TEST_F(VideoInputComponentTest, ARestoredInputAndAReconnectOpenTheirSourceOnTheInputExecutor) {
  // A second scheduler stands for the input executor, while the fixture's one keeps the
  // reconnects. Each advances on its own, so the test can tell on which of them a source is
  // opened; install() could not show this, as it passes one scheduler for both.
  auto inputExecutor = std::make_shared<runtime::VirtualTimeScheduler>();
  auto device = Device::create(4, "Cam", std::nullopt, bench.registry);
  auto own =
      std::make_shared<ScriptedInputComponent>(inputs, scheduler->clock(), *scheduler, preview, inputExecutor, false);
  device->installComponent(BaseKind::INPUT, own);
  own->setSettings(settingsFor("cam"));
  own->restoreEnabled();
  EXPECT_EQ(own->getFeedback(), (ComponentFeedback{ComponentState::LOADING, ""}));
  EXPECT_EQ(connections->count(), 0u) << "nothing opened on the caller's thread";
  inputExecutor->runDue();
  ASSERT_EQ(connections->count(), 1u);
  ASSERT_TRUE(source()->running());

  source()->fail("camera gone");
  // The reconnect task falls due here on the shared scheduler, but all it does is hand the open to
  // the input executor, where it waits until that one runs.
  scheduler->advanceBy(5000ms);
  EXPECT_EQ(connections->count(), 1u) << "nothing opened on the shared scheduler";
  inputExecutor->runDue();
  EXPECT_EQ(connections->count(), 2u);
  device->uninstallComponent(BaseKind::INPUT);
}

TEST_F(VideoInputComponentTest, DisablingStopsEverythingAndLateSignalsOfTheOldSourceChangeNothing) {
  auto& video = watchVideo(component);
  start();
  auto old = source();
  old->fail("camera gone");  // a reconnect is now pending
  recorder->take();
  component->setEnabled(false);
  EXPECT_EQ(recorder->take(), (Announced{"OFF"}));

  old->emit(picture(), 5);
  old->complete();
  // Ten seconds is beyond the 5000 ms error delay, so a reconnect that had survived the switch-off
  // would have opened a second input by now.
  scheduler->advanceBy(10s);
  EXPECT_TRUE(video.empty());
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_EQ(connections->count(), 1u) << "the pending reconnect was called off";
  EXPECT_TRUE(recorder->take().empty());
}

TEST_F(VideoInputComponentTest, NewSettingsStartANewGenerationThatIgnoresTheOldSource) {
  auto& video = watchVideo(component);
  start("first");
  auto first = source();
  // The new generation begins inside this call, while the second source is connected only when the
  // due tasks run. From here on, whatever the first source sends belongs to an older generation
  // and is dropped.
  component->setSettings(settingsFor("second"));
  scheduler->runDue();
  auto second = source();
  ASSERT_NE(first, second);

  first->emit(picture(), 1);
  first->complete();
  second->emit(picture(), 2);
  ASSERT_EQ(video.size(), 1u);
  // Timestamp 2 was given to the second source's picture, which shows that the one frame received
  // did not come from the first.
  EXPECT_EQ(video[0]->timestamp(), 2);
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);
  scheduler->advanceBy(2s);
  EXPECT_TRUE(first->isClosed()) << "left and closed after the grace";
}

TEST_F(VideoInputComponentTest, EnablingTwiceDoesNothingButEqualSettingsReopen) {
  start();
  component->setEnabled(true);
  scheduler->runDue();
  EXPECT_EQ(source()->subscriptionCount(), 1);

  component->setSettings(settingsFor("cam"));
  scheduler->runDue();
  EXPECT_EQ(connections->count(), 1u) << "the open input of an equal descriptor is reused";
  EXPECT_EQ(source()->subscriptionCount(), 1) << "re-subscribed within the grace: one source subscription";
  source()->emit(picture(), 1);
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);
}

TEST_F(VideoInputComponentTest, AnUnreachableSourceShowsWhyAndIsRetriedAfterTheErrorDelay) {
  // Makes a connect yield no input instead of throwing. That counts as an unreachable source,
  // which is retried, and not as a fault, which would wait for the next enable.
  connections->connectNothing = true;
  testing::LogCapture log;
  start();
  EXPECT_EQ(component->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR,
                               "Failed to open input: Could not connect to source ScriptedInputDescriptor[name=cam]"}));
  EXPECT_TRUE(log.contains("Could not connect to source ScriptedInputDescriptor[name=cam]"));
  connections->connectNothing = false;
  scheduler->advanceBy(4999ms);
  EXPECT_EQ(connections->count(), 0u);
  scheduler->advanceBy(1ms);
  ASSERT_EQ(connections->count(), 1u);
  source()->emit(picture(), 1);
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);
}

TEST_F(VideoInputComponentTest, OpenFailureTextsNameTheCauseOfAProcessingFailure) {
  struct Case {
    std::function<void()> failure;
    const char* expected;
  };
  const std::vector<Case> cases{
      {[] { throw input::InputIOError("refused"); }, "Failed to open input: refused"},
      {[] {
         // The wrapper's own text must not appear: when a processing error carries a cause, the
         // cause tells the user more. Without one, as in the next case, its own message is shown.
         throw input::InputProcessingError("wrapper", std::make_exception_ptr(std::runtime_error("401 Unauthorized")));
       },
       "Failed to open input: 401 Unauthorized"},
      {[] { throw input::InputProcessingError("no cause"); }, "Failed to open input: no cause"},
  };
  for (const auto& c : cases) {
    connections->connectFailure = c.failure;
    start();
    EXPECT_EQ(component->getFeedback().message, c.expected);
    // Calls off the retry that this failure scheduled and lets the next start() switch the input
    // on again, so that each case opens with its own failure.
    component->setEnabled(false);
  }
}

// A descriptor that can open nothing needs no source to say so: the enable that would turn it on is refused and
// changes nothing, each time.
TEST_F(VideoInputComponentTest, AnEnableOfADescriptorThatCanOpenNothingIsRefusedAndChangesNothing) {
  connections->unopenable = "Not a valid camera URL: null";
  // Accepted without a fault because the input is off: the descriptor is checked when something is
  // to be opened.
  component->setSettings(settingsFor("cam"));
  // The second round proves that the refusal left the input really off. Had it stayed on, the
  // second enable would not count as turning it on.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_THROW(component->setEnabled(true), std::invalid_argument);
    EXPECT_FALSE(component->isEnabled());
    EXPECT_EQ(component->getFeedback(),
              (ComponentFeedback{ComponentState::ERROR, "Failed to open input: Not a valid camera URL: null"}));
    scheduler->runDue();
    EXPECT_EQ(connections->count(), 0u);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
  }
  // The input is already off, yet the call still matters: it replaces the error of the refused
  // enable with OFF.
  component->setEnabled(false);
  EXPECT_EQ(component->getFeedback().state, ComponentState::OFF);
}

// An open that faults (not a source that cannot be reached) leaves the input on, as the user asked, showing why
// and logging it once; it is not retried by itself, and the next enable or settings change tries again.
TEST_F(VideoInputComponentTest, AFaultWhileOpeningLeavesTheInputOnAndTheNextEnableTriesAgain) {
  const ComponentFeedback unplugged{ComponentState::ERROR, "Failed to open input: card unplugged"};
  // A std::logic_error, unlike the InputIOError of the other tests, is taken as a fault. It arises
  // in the background open, so neither the enable nor the new settings throw it to the caller.
  connections->connectFailure = [] { throw std::logic_error("card unplugged"); };
  component->setSettings(settingsFor("cam"));
  testing::LogCapture log;
  // The first round switches the input on by a restore. In the second it is already on, and the
  // enable still opens again because the source had faulted; on a running input the same call
  // would do nothing.
  for (bool restored : {true, false}) {
    SCOPED_TRACE(restored ? "restored" : "enabled");
    restored ? component->restoreEnabled() : component->setEnabled(true);
    scheduler->runDue();
    EXPECT_TRUE(component->isEnabled());
    EXPECT_EQ(component->getFeedback(), unplugged);
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "a fault is not retried by itself";
  }
  EXPECT_EQ(log.matching("Input of device Cam (3) failed to open: card unplugged"),
            (std::vector<std::string>{"Input of device Cam (3) failed to open: card unplugged"}));

  connections->connectFailure = nullptr;
  component->setEnabled(true);
  scheduler->runDue();
  source()->emit(picture(), 10);
  EXPECT_EQ(component->getFeedback().state, ComponentState::RUNNING);

  connections->connectFailure = [] { throw std::logic_error("card unplugged"); };
  // The name has to differ from "cam": that input is open, and an equal descriptor would reuse it
  // without a connect, so the failure set above would never be met.
  component->setSettings(settingsFor("other"));
  scheduler->runDue();
  EXPECT_TRUE(component->isEnabled());
  EXPECT_EQ(component->getFeedback(), unplugged);
  component->setEnabled(false);
  EXPECT_FALSE(component->isEnabled());
  EXPECT_EQ(component->getFeedback().state, ComponentState::OFF);
}

TEST_F(VideoInputComponentTest, ComponentsOfTwoDevicesShareOneSourceEachWithItsOwnCrop) {
  auto other = install(4);
  auto& mine = watchVideo(component);
  auto& theirs = watchVideo(other);
  component->setSettings(settingsFor("cam", input::CropRect(0, 0, 32, 24)));
  // Both crops lie within the 64 by 48 picture; this one covers columns 32 to 47 and rows 24 to
  // 39.
  other->setSettings(settingsFor("cam", input::CropRect(32, 24, 16, 16)));
  component->setEnabled(true);
  other->setEnabled(true);
  scheduler->runDue();

  auto frame = input::makeVideoFrame(picture(64, 48), 7);
  source()->emit(frame);
  EXPECT_EQ(connections->count(), 1u);
  EXPECT_EQ(source()->subscriptionCount(), 1);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(mine[0]->frame().cols, 32);
  EXPECT_EQ(theirs[0]->frame().cols, 16);
  // Mat::ptr takes the row and then the column, so this is the pixel at x = 32, y = 24, the crop's
  // top left corner. Equal addresses show that the crop is a view into the shared frame and not a
  // copy.
  EXPECT_EQ(theirs[0]->frame().data, frame->frame().ptr(24, 32));
}

// Removed while its failure lasts (a camera that stays away), an input says how often it came, as a switch-off
// does.
TEST_F(VideoInputComponentTest, RemovingAnInputWhoseFailureLastsSaysHowOftenItCame) {
  testing::LogCapture log;
  connections->connectFailure = [] { throw input::InputIOError("camera off"); };
  start();
  // Five seconds is the error delay, so exactly one retry runs and fails. With the failure at the
  // start that makes the 2 in the closing line, while the second failure itself adds no line.
  scheduler->advanceBy(5s);
  EXPECT_EQ(log.matching("Input of device Cam (3) failed to open: camera off").size(), 1u);
  devices[0]->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(
      log.matching("now over"),
      (std::vector<std::string>{"Input of device Cam (3) failed to open: camera off (2 times in a row, now over)"}));
}

TEST_F(VideoInputComponentTest, UninstallStopsReconnectsAndTheSubscriptionButKeepsTheFeedback) {
  auto& video = watchVideo(component);
  start();
  auto old = source();
  old->fail("camera gone");
  auto feedback = component->getFeedback();
  devices[0]->uninstallComponent(BaseKind::INPUT);
  // Drops what the failure and the removal announced, so the last check covers only the time after
  // the uninstall.
  recorder->take();

  // Passes the 5000 ms after which the reconnect scheduled by the failure would have run.
  scheduler->advanceBy(10s);
  EXPECT_EQ(connections->count(), 1u);
  EXPECT_EQ(component->getFeedback(), feedback);
  EXPECT_FALSE(component->isEnabled());
  EXPECT_TRUE(video.empty());
  EXPECT_TRUE(recorder->take().empty());
}

}  // namespace
}  // namespace tavo::devices
