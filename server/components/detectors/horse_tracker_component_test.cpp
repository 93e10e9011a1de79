/*
 * Drives a HorseTrackerComponent through a real device with a fake video input, scripted pose
 * predictions, a simulated clock and a recording state service. A test emits a frame, answers the
 * prediction it caused, then checks two outputs: the tracker published to subscribers and the
 * live-state messages sent for the browser. The input must be installed and running before the
 * tracker, and each frame must be answered after it was emitted. The tests cover frame handling,
 * target flags, feedback, settings, disabling, learned limits and uninstalling.
 */
#include "components/detectors/horse_tracker_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/detectors/horse_tracker_state.h"
#include "components/device_core.h"
#include "core/json_reader.h"
#include "core/simulated_stopwatch.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/fake_video_input_component.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/scripted_predictions.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/scheduled_thread_pool.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

using devices::IllegalStateError;
using devices::Patchable;
namespace {

using detection::BoundingBox;
using detection::horse::HorseAndRiderPose;
using detection::horse::HorseEstimatorResult;
using records::TrackingMode;

constexpr const char* kSingleRefused = "TrackingMode.SINGLE is not supported for HorseTrackerComponentSettings";

// Answers with horses and riders centred at the given x positions, each confident enough to open a track.
class ScriptedHorsePredictions final : public devices::testing::ScriptedPredictions<cv::Mat, HorseEstimatorResult> {
 public:
  // Answers one prediction request with a horse and a rider per entry of `centres`; an empty list
  // gives a result without poses. The base class does the delivery, so a frame must have been
  // emitted first.
  void answer(std::size_t index, const std::vector<float>& centres) {
    std::vector<HorseAndRiderPose> poses;
    for (float x : centres) {
      // For x = 0.5 the horse's box spans 0.4 to 0.6 across and 0.4 to 0.8 down, and the rider's
      // 0.45 to 0.55 across and 0.2 to 0.5 down. The expected tracking point follows from the
      // rider's box.
      poses.emplace_back(std::vector<detection::KeyPoint>{}, BoundingBox(x - 0.1f, x + 0.1f, 0.4f, 0.8f, 0.95f),
                         BoundingBox(x - 0.05f, x + 0.05f, 0.2f, 0.5f, 0.95f));
    }
    answerWith(index, HorseEstimatorResult({}, std::move(poses)));
  }
};

// Builds a fresh device with a running input and a tracker for each test. The tracker is left
// disabled, so a test that needs frames handled calls setEnabled(true) itself.
class HorseTrackerComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factories create components lazily, when installNewDeviceComponent asks for them. They
    // capture `this`, so they may only run while the fixture lives.
    bench.factory.registerComponent(ComponentId::INPUT_DUMMY, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeVideoInputComponent>(ComponentId::INPUT_DUMMY, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    bench.factory.registerComponent(ComponentId::HORSE_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<HorseTrackerComponent>(horses, states, clock);
    });
    // The id 5 comes back in the prediction requests and in each state message, where the tests
    // compare it.
    device = Device::create(5, "Arena", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    input = device->getComponent<devices::testing::FakeVideoInputComponent>(BaseKind::INPUT);
    input->setEnabled(true);
    // The input has to report RUNNING before the tracker is installed, so that the tracker starts
    // with a usable source of frames.
    input->announce({ComponentState::RUNNING, ""});
    device->installNewDeviceComponent(ComponentId::HORSE_TRACKER, bench.factory);
    tracker = device->getComponent<HorseTrackerComponent>(BaseKind::TRACKER);
    // Only the number of horses at the moment of publication is kept. Holding the pointer instead
    // would show whatever the tracker contains later, for instance nothing after a reset.
    updates = tracker->getTrackerUpdates().subscribe([this](const std::shared_ptr<tracking::HorseTracker>& published) {
      std::lock_guard lock(mutex);
      publishedHorses.push_back(published->horses().size());
    });
  }
  void TearDown() override { device->close(); }

  // `frames` frames 1/30 s apart, each answered with horses at `centres`.
  void track(int frames, const std::vector<float>& centres) {
    // The clock moves on only after the answer, so a frame's capture time equals the clock's time
    // while its result is handled, and the next frame gets a later timestamp. Three frames advance
    // the clock by 99,999,999 ns.
    for (int i = 0; i < frames; ++i) {
      input->emit(tracking::testing::syntheticFrame(clock.nanoTime()));
      horses->answer(0, centres);
      clock.sleep(std::chrono::nanoseconds(33'333'333));
    }
  }
  std::vector<std::size_t> published() {
    // The subscription callback takes the same mutex, so a copy is returned rather than a
    // reference that could change while a test compares it.
    std::lock_guard lock(mutex);
    return publishedHorses;
  }
  void clearPublished() {
    std::lock_guard lock(mutex);
    publishedHorses.clear();
  }
  std::vector<live::HorseTrackerStateDto> horseStates() const {
    std::vector<live::HorseTrackerStateDto> found;
    // The service records states of several kinds in one variant type; those that are not horse
    // tracker states are skipped and the order of sending is kept.
    for (const auto& state : states.states()) {
      if (auto* dto = std::get_if<live::HorseTrackerStateDto>(&state)) found.push_back(*dto);
    }
    return found;
  }
  // The reference points into the record the component holds now. Read it again after a settings
  // change instead of keeping it, since the old record may be gone by then.
  const HorseTrackerComponentSettings& settings() { return tracker->settings()->record(); }

  devices::testing::DeviceTestBench bench;
  std::shared_ptr<ScriptedHorsePredictions> horses = std::make_shared<ScriptedHorsePredictions>();
  // The tracker's factory passes `states` and `clock` on to the component, so both are declared
  // before `device` and `tracker` and are destroyed after them.
  live::testing::RecordingStateStreamingService states;
  core::SimulatedStopwatch clock;
  std::shared_ptr<Device> device;
  std::shared_ptr<devices::testing::FakeVideoInputComponent> input;
  std::shared_ptr<HorseTrackerComponent> tracker;
  std::mutex mutex;
  std::vector<std::size_t> publishedHorses;
  // Declared last and therefore destroyed first, before the mutex and the vector its callback
  // uses.
  runtime::Subscription updates;
};

TEST_F(HorseTrackerComponentTest, EachHandledFrameUpdatesPublishesAndSendsOneState) {
  tracker->setEnabled(true);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // Enabling may itself publish or send something. Clearing the list and remembering the number of
  // states makes the checks below count the three frames alone.
  clearPublished();
  const auto before = horseStates().size();

  track(3, {0.5f});
  EXPECT_EQ(horses->deviceIds, (std::vector<std::int64_t>{5, 5, 5}));
  EXPECT_EQ(published(), (std::vector<std::size_t>{1, 1, 1}));
  auto sent = horseStates();
  ASSERT_EQ(sent.size(), before + 3);
  const live::HorseTrackerStateDto& last = sent.back();
  EXPECT_EQ(last.deviceId, 5);
  ASSERT_EQ(last.horses.size(), 1u);
  EXPECT_EQ(last.horses[0].id, 0);
  // The saddle box is the lower half of the rider's box.
  EXPECT_NEAR(last.horses[0].trackingPoint.x, 0.5, 1e-6);
  // The rider's box runs from 0.2 to 0.5, so its lower half runs from 0.35 to 0.5 and has its
  // centre at 0.425.
  EXPECT_NEAR(last.horses[0].trackingPoint.y, 0.425, 1e-6);
  EXPECT_EQ(last.horses[0].box.timeNotSeenNanos, 0);
  // No controller is installed, so there is no camera position to record with the horse.
  EXPECT_FALSE(last.horses[0].ptzPosition.has_value());

  // A frame without a result updates nothing; a failed one is logged and the next one goes through.
  devices::testing::LogCapture logs;
  clearPublished();
  input->emit(tracking::testing::syntheticFrame(clock.nanoTime()));
  horses->answerWith(0, std::nullopt);
  // One nanosecond later than the frame before, so that the two do not share a timestamp.
  input->emit(tracking::testing::syntheticFrame(clock.nanoTime() + 1));
  horses->fail(0);
  EXPECT_TRUE(logs.contains("Exception during processing of frame"));
  // Moves past the frame stamped one nanosecond ahead; the next frame is then at +2 and the
  // timestamps keep rising.
  clock.sleep(std::chrono::nanoseconds(2));
  track(1, {0.5f});
  // The single entry belongs to the last frame, which proves that neither the missing result nor
  // the failure published anything.
  EXPECT_EQ(published(), (std::vector<std::size_t>{1}));
}

TEST_F(HorseTrackerComponentTest, MessagesCarryEachTracksOwnTargetFlag) {
  tracker->setEnabled(true);
  // Thirty frames are about one second of simulated time, after which one of the two horses is
  // expected to have been chosen as the target.
  track(30, {0.2f, 0.8f});
  auto state = horseStates().back();
  ASSERT_EQ(state.horses.size(), 2u);
  // Summing the flags checks that exactly one is set without depending on which horse was chosen.
  const int targets = static_cast<int>(state.horses[0].target) + static_cast<int>(state.horses[1].target);
  EXPECT_EQ(targets, 1);

  // An unknown id clears every flag; a known one sets only its horse's.
  tracker->getTracker()->setTargetById(77);
  // A message is built only when a frame is handled, so each change of target needs one more frame
  // before its flags can be seen.
  track(1, {0.2f, 0.8f});
  state = horseStates().back();
  EXPECT_FALSE(state.horses[0].target);
  EXPECT_FALSE(state.horses[1].target);
  tracker->getTracker()->setTargetById(state.horses[1].id);
  track(1, {0.2f, 0.8f});
  state = horseStates().back();
  EXPECT_FALSE(state.horses[0].target);
  EXPECT_TRUE(state.horses[1].target);
}

TEST_F(HorseTrackerComponentTest, FeedbackTable) {
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  tracker->setEnabled(true);
  input->setEnabled(false);
  // The tests call the unforced reset after switching the input, before they read the feedback
  // again.
  tracker->reset(false);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Video input disabled"}));
  input->setEnabled(true);
  tracker->reset(false);
  // The asset error needs no reset: the very next getFeedback reports it, and clearing it brings
  // RUNNING back.
  horses->assetError = "Loading assets failed. Please check for Antivirus blocks or reinstall TavoSuite.";
  EXPECT_EQ(tracker->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR,
                               "Loading assets failed. Please check for Antivirus blocks or reinstall TavoSuite."}));
  horses->assetError.reset();
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing video input"}));
}

TEST_F(HorseTrackerComponentTest, SettingsReachTheTrackerAndKeepItsHorses) {
  tracker->setEnabled(true);
  track(3, {0.5f});
  ASSERT_EQ(tracker->getHorseTracker()->horses().size(), 1u);

  const geometry::BorderLimits limits(0.5, -0.5, 0.25, -0.25);
  // Leaving out the limits selects the default ones; the mode is the only value that differs from
  // the defaults.
  tracker->setSettings(HorseTrackerComponentSettingsRecord::of({TrackingMode::MANUAL, std::nullopt}));
  EXPECT_EQ(tracker->getTracker()->getTrackingMode(), TrackingMode::MANUAL);
  // A patch with only the limits keeps the mode.
  tracker->setSettings(std::dynamic_pointer_cast<const Patchable>(tracker->settings())
                           ->patched(records::HorseTrackerComponentSettingsPatch{.detectionLimits = limits}));
  EXPECT_EQ(settings().trackingMode(), TrackingMode::MANUAL);
  EXPECT_EQ(tracker->getTracker()->getDetectionLimits(), limits);
  // Neither of the two settings changes may drop the horse tracked before them.
  EXPECT_EQ(tracker->getHorseTracker()->horses().size(), 1u);

  // SINGLE in a patch is refused and nothing changes.
  const auto current = tracker->settings();
  EXPECT_THAT(
      [&] {
        std::dynamic_pointer_cast<const Patchable>(current)->patched(
            records::HorseTrackerComponentSettingsPatch{.trackingMode = TrackingMode::SINGLE});
      },
      ::testing::ThrowsMessage<std::invalid_argument>(kSingleRefused));
  // This compares the pointers, so the component must still hold the very same record, not merely
  // an equal one.
  EXPECT_EQ(tracker->settings(), current);

  // A forced reset forgets the horses, publishes the empty tracker and clears the browser's view.
  clearPublished();
  tracker->reset(true);
  EXPECT_TRUE(tracker->getHorseTracker()->horses().empty());
  // Exactly one entry: a forced reset publishes once, with no horses left.
  EXPECT_EQ(published(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(horseStates().back(), live::HorseTrackerStateDto::empty(5));
}

TEST_F(HorseTrackerComponentTest, StoredSettingsReadBackOrAreRefused) {
  struct Case {
    const char* json;
    TrackingMode mode;
  };
  // A missing key and an explicit null must both lead to the default, here the mode ALL and the
  // default limits.
  for (const Case& c : {Case{R"({"trackingMode":"MANUAL"})", TrackingMode::MANUAL}, Case{R"({})", TrackingMode::ALL},
                        Case{R"({"trackingMode":null,"detectionLimits":null})", TrackingMode::ALL}}) {
    auto read = HorseTrackerComponentSettingsRecord::fromJson(core::readOrderedJson(c.json));
    EXPECT_EQ(read->record().trackingMode(), c.mode) << c.json;
    EXPECT_EQ(read->record().detectionLimits(), geometry::BorderLimits()) << c.json;
  }
  // Here the refusal only has to contain the text, whereas a patch must fail with exactly that
  // text.
  EXPECT_THAT(
      [] {
        HorseTrackerComponentSettingsRecord::fromJson(core::readOrderedJson(R"({"trackingMode":"SINGLE"})"));
      },
      ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr(kSingleRefused)));
  EXPECT_EQ(
      HorseTrackerComponentSettingsRecord::of({})->toString(),
      "HorseTrackerComponentSettings[trackingMode=ALL, detectionLimits=BorderLimits[rightBorder=6.283185307179586, "
      "leftBorder=-6.283185307179586, topBorder=6.283185307179586, bottomBorder=-6.283185307179586]]");
}

TEST_F(HorseTrackerComponentTest, DisablingClearsTrackerAndViewOnce) {
  tracker->setEnabled(true);
  track(3, {0.5f});
  clearPublished();
  const auto before = horseStates().size();
  tracker->setEnabled(false);
  // One publication and one message are expected, so disabling must not clear the tracker twice.
  EXPECT_EQ(published(), (std::vector<std::size_t>{0}));
  ASSERT_EQ(horseStates().size(), before + 1);
  EXPECT_EQ(horseStates().back(), live::HorseTrackerStateDto::empty(5));
  // A disabled tracker must not even ask for a prediction, so no request is left waiting after
  // this frame.
  input->emit(tracking::testing::syntheticFrame(clock.nanoTime()));
  EXPECT_EQ(horses->pendingCount(), 0u);
}

TEST_F(HorseTrackerComponentTest, LearnsADetectionLimitFromTheCamera) {
  EXPECT_THAT([&] { tracker->learnDetectionLimit(geometry::Border::RIGHT); },
              ::testing::ThrowsMessage<IllegalStateError>("No director or no controller"));
  // The failed attempt must leave the settings as they were.
  EXPECT_TRUE(tracker->settings()->equals(*HorseTrackerComponent::defaults()));

  device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
  auto controllerComponent = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
  runtime::ScheduledThreadPool timer{{.name = "horse-tracker-test", .threads = 1}};
  core::Stopwatch wallClock;
  auto state = std::make_shared<ptz::testing::SettablePTZState>(wallClock, timer);
  state->setPosition(geometry::PTZPosition{0.2, 0.0, 0.6});
  controllerComponent->setController(std::make_shared<ptz::testing::RecordingPTZController>(state));
  ASSERT_EQ(tracker->getCurrentPTZState(), state);

  devices::testing::LogCapture logs;
  tracker->learnDetectionLimit(geometry::Border::RIGHT);
  const auto& limits = settings().detectionLimits();
  // The expected border equals the first position value plus half of the third: 0.2 + 0.6 / 2 =
  // 0.5.
  EXPECT_NEAR(limits.rightBorder(), 0.5, 1e-9);
  // Only the requested border changes; the left one still has its default value.
  EXPECT_EQ(limits.leftBorder(), geometry::BorderLimits().leftBorder());
  // The learned limits must reach the tracker as well as the stored settings.
  EXPECT_EQ(tracker->getTracker()->getDetectionLimits(), limits);
  EXPECT_TRUE(logs.contains("Updating RIGHT border for device " + device->toString() + "; new limits = "));

  // Tracked horses record where the camera looked.
  tracker->setEnabled(true);
  track(3, {0.5f});
  EXPECT_TRUE(horseStates().back().horses.at(0).ptzPosition.has_value());

  device->uninstallComponent(BaseKind::CONTROLLER);
  EXPECT_EQ(tracker->getCurrentPTZState(), nullptr);
  timer.close();
}

TEST_F(HorseTrackerComponentTest, UninstallIgnoresLateResponsesAndClearsTheView) {
  tracker->setEnabled(true);
  // This frame's request is deliberately left unanswered, so that its response arrives after the
  // uninstall.
  input->emit(tracking::testing::syntheticFrame(clock.nanoTime()));
  clearPublished();
  device->uninstallComponent(BaseKind::TRACKER);
  EXPECT_EQ(horseStates().back(), live::HorseTrackerStateDto::empty(5));
  // Counted after the uninstall, so that the final empty state is included and any further message
  // would show.
  const auto sent = horseStates().size();
  horses->answer(0, {0.5f});
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(horseStates().size(), sent);
}

}  // namespace
}  // namespace tavo::components
