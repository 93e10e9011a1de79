/*
 * Runs the person tracker component on a bench device whose input, pose predictions, clock and
 * state stream are test doubles. A frame emitted by the input stays a pending pose request until
 * the test answers it, so a test picks the order, delay and outcome of the responses. Results are
 * read in two places: the person counts published through the tracker's update subscription, and
 * the state messages recorded for the browser view. The fixture installs the tracker without
 * enabling it, so a test that wants frames handled must enable it first.
 */
#include "components/detectors/person_tracker_component.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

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
#include "prediction/pose_estimation_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/scheduled_thread_pool.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

using devices::IllegalStateError;
using devices::InputComponent;
using devices::Patchable;
namespace {

using tracking::testing::SyntheticPerson;

// Drops every task, as a service without its model does; the model's error is the test's to set.
class FacesWithoutModel final : public tracking::FaceRecognitionService {
 public:
  void scheduleFaceRecognition(tracking::FaceRecognitionTask) override {}
  std::optional<detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return assetError; }
  // The return type is a reference, which leaves no way to answer "none", so a call that gets this
  // far throws.
  db::FaceIdRepository& getFaceIdRepository() override { throw std::logic_error("No face identity store"); }
  // FeedbackTable sets and clears this between two getFeedback() calls and expects the new text at
  // once, with no reset in between.
  std::optional<std::string> assetError;
};

// An input that brings no video.
class FakeAudioInput final : public devices::testing::FakeComponent, public InputComponent {
 public:
  using FakeComponent::FakeComponent;
};

// Answers with one person, none, or no result at all.
class ScriptedPosePredictions final
    : public devices::testing::ScriptedPredictions<cv::Mat, detection::pose::PoseEstimatorResult> {
 public:
  // `index` counts the requests still pending, oldest first. An answered request leaves the list,
  // so two waiting frames are answered in order by calling answer(0) twice. A nullopt for `people`
  // means no result at all, which differs from an empty vector: that is a result with nobody in
  // it.
  void answer(std::size_t index, std::optional<std::vector<SyntheticPerson>> people) {
    std::optional<detection::pose::PoseEstimatorResult> result;
    if (people) result = *tracking::testing::syntheticResult(*people);
    answerWith(index, std::move(result));
  }
};

// Members are destroyed in reverse order, so the doubles declared above `device` outlive the
// device and the components that were built with them.
class PersonTrackerComponentTest : public ::testing::Test {
 protected:
  // The factories have to be registered before the installs that look them up by id.
  void SetUp() override {
    bench.factory.registerComponent(ComponentId::INPUT_DUMMY, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeVideoInputComponent>(ComponentId::INPUT_DUMMY, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<PersonTrackerComponent>(faces, reIds, realPersons, poses, states, clock);
    });
    device = Device::create(7, "Lectern", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    input = device->getComponent<devices::testing::FakeVideoInputComponent>(BaseKind::INPUT);
    // The input is enabled and reported as running before the tracker is installed, so the tracker
    // meets a working video input from the start.
    input->setEnabled(true);
    input->announce({ComponentState::RUNNING, ""});
    device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    tracker = device->getComponent<PersonTrackerComponent>(BaseKind::TRACKER);
    // The count is taken inside the callback instead of keeping the pointer, so a later change to
    // the tracker cannot alter what was recorded. The lock is needed because the callback may run
    // on another thread, as when a test answers a frame from a thread of its own.
    updates = tracker->getTrackerUpdates().subscribe([this](const std::shared_ptr<tracking::PersonTracker>& published) {
      std::lock_guard lock(mutex);
      publishedPersons.push_back(published->getPersons().size());
    });
  }
  // Closes the device while the doubles, the clock and the bench still exist; the members go only
  // after this returns.
  void TearDown() override { device->close(); }

  // A frame captured now, then `ageNanos` pass.
  void emitFrame(std::int64_t ageNanos = 0) {
    input->emit(tracking::testing::syntheticFrame(clock.nanoTime()));
    // The clock moves on after the emit, so an answer given later finds the frame `ageNanos` old.
    clock.sleep(std::chrono::nanoseconds(ageNanos));
  }
  std::vector<std::size_t> published() {
    std::lock_guard lock(mutex);
    return publishedPersons;
  }
  void clearPublished() {
    std::lock_guard lock(mutex);
    publishedPersons.clear();
  }
  // Other kinds of state messages are skipped, so counts and back() refer to person tracker
  // messages alone.
  std::vector<live::PersonTrackerStateDto> personStates() const {
    std::vector<live::PersonTrackerStateDto> found;
    for (const auto& state : states.states()) {
      if (auto* dto = std::get_if<live::PersonTrackerStateDto>(&state)) found.push_back(*dto);
    }
    return found;
  }
  std::shared_ptr<const PersonTrackerComponentSettingsRecord> settings() { return tracker->settings(); }

  devices::testing::DeviceTestBench bench;
  FacesWithoutModel faces;
  tracking::DroppingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersons;
  std::shared_ptr<ScriptedPosePredictions> poses = std::make_shared<ScriptedPosePredictions>();
  live::testing::RecordingStateStreamingService states;
  // Capture times are read from this clock and the component is given the same one, which makes a
  // frame's age exact to the nanosecond.
  core::SimulatedStopwatch clock;
  std::shared_ptr<Device> device;
  std::shared_ptr<devices::testing::FakeVideoInputComponent> input;
  std::shared_ptr<PersonTrackerComponent> tracker;
  std::mutex mutex;
  std::vector<std::size_t> publishedPersons;
  // Declared last so that it is destroyed first: its callback uses the mutex and the vector above.
  runtime::Subscription updates;
};

TEST_F(PersonTrackerComponentTest, EachHandledFrameUpdatesPublishesAndSendsOneState) {
  tracker->setEnabled(true);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // Enabling may publish or send something of its own, so the list is emptied and the message
  // count is taken as a baseline before the first frame.
  clearPublished();
  const auto before = personStates().size();

  // Both requests are open at once: the second frame does not wait for the first one's answer.
  // With no age given the clock stands still between the emits, so the two frames share one
  // capture time, and both being published below shows that an equal time does not count as out of
  // order.
  emitFrame();
  emitFrame();
  ASSERT_EQ(poses->pendingCount(), 2u);
  EXPECT_EQ(poses->deviceIds, (std::vector<std::int64_t>{7, 7}));
  // The inner braces make one default person; plain `{}` would be a result with nobody.
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  poses->answer(0, std::vector<SyntheticPerson>{{}});

  EXPECT_EQ(published(), (std::vector<std::size_t>{1, 1}));
  auto sent = personStates();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent.back().deviceId, 7);
  EXPECT_EQ(sent.back().frameWidth, 640);
  EXPECT_EQ(sent.back().frameHeight, 360);
  EXPECT_EQ(sent.back().persons.size(), 1u);
}

TEST_F(PersonTrackerComponentTest, ResponsesAreHandledInCaptureOrderWithTheirDelays) {
  tracker->setEnabled(true);
  clearPublished();
  devices::testing::LogCapture logs;

  struct Case {
    const char* name;
    std::int64_t age;
    bool warned;
  };
  // The 200 ms line: at it no warning, past it one naming the whole milliseconds.
  for (const Case& c : {Case{"at the line", 200'000'000, false}, Case{"past it", 201'500'000, true}}) {
    // Cleared per case, so a line logged for one case cannot decide the check of the next.
    logs.clear();
    emitFrame(c.age);
    poses->answer(0, std::vector<SyntheticPerson>{});
    EXPECT_EQ(logs.contains("Old frame received (201ms)"), c.warned) << c.name;
  }
  // A late frame is only warned about and still handled, and a result with nobody in it counts as
  // handled too, so both cases published.
  EXPECT_EQ(published().size(), 2u);

  // Completed newest first: the older result is dropped with a warning naming both times.
  clearPublished();
  // The first emit lets 1000 ns pass, so `second` is `first` + 1000 and the two frames have
  // distinct capture times that the warning can be matched against.
  const std::int64_t first = clock.nanoTime();
  emitFrame(1000);
  const std::int64_t second = clock.nanoTime();
  emitFrame();
  // Index 1 is the newer request. Once it is answered the older one still sits at index 0, and its
  // capture time now lies below the last one handled.
  poses->answer(1, std::vector<SyntheticPerson>{{}});
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  EXPECT_EQ(published().size(), 1u);
  EXPECT_TRUE(logs.contains("Frame out of order: " + std::to_string(first) + " (current) < " + std::to_string(second) +
                            " (previous) Skipping."));

  // No result calls nothing; a failed frame is logged and the next one goes through.
  clearPublished();
  emitFrame();
  poses->answer(0, std::nullopt);
  emitFrame();
  poses->fail(0);
  EXPECT_TRUE(logs.contains("Exception during processing of frame"));
  emitFrame();
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  // Three frames went out, but the one without a result and the failed one published nothing, so
  // the single entry belongs to the third.
  EXPECT_EQ(published().size(), 1u);
  // A failed frame is logged but does not turn the component's feedback into an error.
  EXPECT_EQ(tracker->getFeedback().state, ComponentState::RUNNING);
}

TEST_F(PersonTrackerComponentTest, ANewSubscriptionStartsFromNothingHandled) {
  tracker->setEnabled(true);
  emitFrame();
  const std::int64_t early = clock.nanoTime();
  poses->answer(0, std::vector<SyntheticPerson>{});
  emitFrame();
  poses->answer(0, std::vector<SyntheticPerson>{});

  // Subscribed anew: a frame older than the last one handled before still counts.
  tracker->reset(true);
  // A forced reset publishes the emptied tracker itself, so the list is cleared after it and the
  // last check sees the frame alone.
  clearPublished();
  auto frame = tracking::testing::syntheticFrame(early);
  input->emit(frame);
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  EXPECT_EQ(published(), (std::vector<std::size_t>{1}));
}

TEST_F(PersonTrackerComponentTest, FeedbackTable) {
  // OFF because the fixture leaves the tracker disabled, although its input is already running.
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  tracker->setEnabled(true);
  input->setEnabled(false);
  tracker->reset(false);
  // A disabled input gives WARN, while a missing input or one without video gives ERROR further
  // down.
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Video input disabled"}));
  input->setEnabled(true);
  tracker->reset(false);
  poses->assetError = std::string(prediction::PoseEstimationService::kAssetLoadErrorMessage);
  EXPECT_EQ(tracker->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR,
                               "Asset not found (pose detection). Please check for Antivirus blocks or reinstall "
                               "TavoSuite."}));
  // With both models missing the pose model is named: without it nothing is tracked at all.
  const std::string faceError = "Asset not found (face id). Please check for Antivirus blocks or reinstall TavoSuite.";
  faces.assetError = faceError;
  EXPECT_EQ(tracker->getFeedback().message,
            "Asset not found (pose detection). Please check for Antivirus blocks or reinstall TavoSuite.");
  poses->assetError.reset();
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::ERROR, faceError}));
  faces.assetError.reset();
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing video input"}));
  // The audio component takes the same INPUT slot, so the device does have an input again. The
  // tracker has to look at what the input can deliver, not just at whether one is installed, to
  // tell this case from the missing input above.
  bench.factory.registerComponent(ComponentId::INPUT_AUDIO, [this]() -> std::shared_ptr<Component> {
    return std::make_shared<FakeAudioInput>(ComponentId::INPUT_AUDIO, bench.log);
  });
  device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
  EXPECT_EQ(tracker->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Input does not produce video"}));
}

TEST_F(PersonTrackerComponentTest, SettingsReachTheTrackerAndKeepItsPersons) {
  tracker->setEnabled(true);
  emitFrame();
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  ASSERT_EQ(tracker->getPersonTracker()->getPersons().size(), 1u);

  // Set on the tracker directly, past the settings, so that a settings change that overwrote the
  // target would show up as something other than 3.
  tracker->getPersonTracker()->setTargetFaceId(3);
  // The patch names a single field and the rest keep their values, which is why the tracking mode
  // still reads ALL afterwards.
  auto patched = std::dynamic_pointer_cast<const Patchable>(settings())
                     ->patched(records::PersonTrackerComponentSettingsPatch{.reIdEnabled = true});
  tracker->setSettings(patched);
  auto* record = &tracker->settings()->record();
  EXPECT_TRUE(record->reIdEnabled());
  EXPECT_EQ(record->trackingMode(), records::TrackingMode::ALL);
  EXPECT_TRUE(tracker->getPersonTracker()->isReIdEnabled());
  // ALL leaves the tracker's face id as it was; the persons stay across a settings change.
  EXPECT_EQ(tracker->getPersonTracker()->getTargetFaceId(), 3);
  EXPECT_EQ(tracker->getPersonTracker()->getPersons().size(), 1u);

  // SINGLE does push its target, so 7 replaces the 3 set by hand. Both flags are passed as false,
  // yet face id ends up enabled in the tracker: choosing a single target by face switches it on.
  tracker->setSettings(PersonTrackerComponentSettingsRecord::of(
      PersonTrackerComponentSettings(records::TrackingMode::SINGLE, 7, false, false, std::nullopt)));
  EXPECT_EQ(tracker->getPersonTracker()->getTargetFaceId(), 7);
  EXPECT_TRUE(tracker->getPersonTracker()->isFaceIdEnabled());

  // A forced reset forgets them, publishes the empty tracker and clears the browser's view.
  clearPublished();
  tracker->reset(true);
  EXPECT_TRUE(tracker->getPersonTracker()->getPersons().empty());
  EXPECT_EQ(published(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(personStates().back(), live::PersonTrackerStateDto::empty(7));
}

TEST_F(PersonTrackerComponentTest, DisablingClearsTrackerAndViewOnce) {
  tracker->setEnabled(true);
  emitFrame();
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  clearPublished();
  // Taken after the frame's own message, so `before + 1` counts just what disabling sends.
  const auto before = personStates().size();
  tracker->setEnabled(false);
  EXPECT_EQ(published(), (std::vector<std::size_t>{0}));
  ASSERT_EQ(personStates().size(), before + 1);
  EXPECT_EQ(personStates().back(), live::PersonTrackerStateDto::empty(7));
  // No subscription: frames go nowhere.
  emitFrame();
  EXPECT_EQ(poses->pendingCount(), 0u);
}

TEST_F(PersonTrackerComponentTest, LearnsADetectionLimitFromTheCamera) {
  // EXPECT_THROW checks the type only, so the inner catch compares the text and then rethrows for
  // the outer check.
  EXPECT_THROW(
      {
        try {
          tracker->learnDetectionLimit(geometry::Border::LEFT);
        } catch (const IllegalStateError& error) {
          EXPECT_STREQ(error.what(), "No director or no controller");
          throw;
        }
      },
      IllegalStateError);
  // The refused call must leave the settings as they were, here still the defaults.
  EXPECT_TRUE(settings()->equals(*PersonTrackerComponent::defaults()));

  device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
  auto controllerComponent = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
  runtime::ScheduledThreadPool timer{{.name = "tracker-test", .threads = 1}};
  core::Stopwatch wallClock;
  auto state = std::make_shared<ptz::testing::SettablePTZState>(wallClock, timer);
  state->setPosition(geometry::PTZPosition{0.2, 0.0, 0.6});
  controllerComponent->setController(std::make_shared<ptz::testing::RecordingPTZController>(state));
  // Compares pointers: the component hands out the controller's own state object, not a copy of
  // it.
  ASSERT_EQ(tracker->getCurrentPTZState(), state);

  devices::testing::LogCapture logs;
  tracker->learnDetectionLimit(geometry::Border::LEFT);
  const auto& limits = tracker->settings()->record().detectionLimits();
  // The expected -0.1 is 0.2 less half of 0.6, the first and third numbers of the position set
  // above. The tolerance is there because the border is computed in floating point.
  EXPECT_NEAR(limits.leftBorder(), -0.1, 1e-9);
  // Learning one border leaves the others alone, so the right one still has its default.
  EXPECT_EQ(limits.rightBorder(), geometry::BorderLimits().rightBorder());
  // The learned limit has to arrive in both places, the stored settings and the running tracker.
  EXPECT_EQ(tracker->getTracker()->getDetectionLimits(), limits);
  EXPECT_TRUE(logs.contains("Updating LEFT border for device " + device->toString() + "; new limits = "));

  device->uninstallComponent(BaseKind::CONTROLLER);
  // Without a controller the answer is null, not an exception as in learnDetectionLimit().
  EXPECT_EQ(tracker->getCurrentPTZState(), nullptr);
  // Closed only after the controller whose state runs on this pool has left the device.
  timer.close();
}

TEST_F(PersonTrackerComponentTest, UninstallIgnoresLateResponsesAndClearsTheView) {
  tracker->setEnabled(true);
  emitFrame();
  clearPublished();
  device->uninstallComponent(BaseKind::TRACKER);
  EXPECT_EQ(personStates().back(), live::PersonTrackerStateDto::empty(7));
  const auto sent = personStates().size();
  // The fixture's `tracker` pointer keeps the component alive after the uninstall, so the response
  // still finds an object. It is the component's own check that has to drop it, not its
  // destruction.
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(personStates().size(), sent);
}

TEST_F(PersonTrackerComponentTest, ALateResponseOfACancelledSubscriptionLeavesTheClearedView) {
  tracker->setEnabled(true);
  emitFrame();
  tracker->setEnabled(false);
  ASSERT_FALSE(personStates().empty());
  EXPECT_EQ(personStates().back(), live::PersonTrackerStateDto::empty(7));
  const auto sent = personStates().size();
  clearPublished();
  // The frame's response comes back after the disable's empty state.
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(personStates().size(), sent);

  // The next subscription's frames are handled again.
  tracker->setEnabled(true);
  clearPublished();
  emitFrame();
  poses->answer(0, std::vector<SyntheticPerson>{{}});
  EXPECT_EQ(published(), std::vector<std::size_t>{1});
  // Exactly one message more than before: enabling again sends none, and the frame sends its own.
  EXPECT_EQ(personStates().size(), sent + 1);
}

TEST_F(PersonTrackerComponentTest, AnUninstallWhileAFramesStateGoesOutStillEndsWithTheEmptyState) {
  tracker->setEnabled(true);
  emitFrame();
  // `sending` reports that the frame's message has reached the recorder, and `release` keeps it
  // there until the test lets it go.
  std::promise<void> sending;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  states.setBeforeRecord([&](const live::StateDto& state) {
    const auto* dto = std::get_if<live::PersonTrackerStateDto>(&state);
    // The empty message passes without waiting, so an uninstall that is not held back by the frame
    // would get recorded first. Comparing with it before reading `first` also keeps the
    // uninstall's thread away from that plain bool.
    if (!dto || *dto == live::PersonTrackerStateDto::empty(7) || !first) return;
    first = false;
    sending.set_value();
    released.wait();
  });
  std::thread frame([&] { poses->answer(0, std::vector<SyntheticPerson>{{}}); });
  // From here on the frame's thread is known to be stopped inside its send, so the uninstall is
  // certain to start in the middle of it.
  sending.get_future().wait();
  std::thread uninstall([&] { device->uninstallComponent(BaseKind::TRACKER); });
  // Without one lock over both sends, the uninstall's empty state is recorded here, before the frame's.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Has to come before the joins: the frame's thread waits for this value, and joining it first
  // would never return.
  release.set_value();
  frame.join();
  uninstall.join();
  ASSERT_FALSE(personStates().empty());
  EXPECT_EQ(personStates().back(), live::PersonTrackerStateDto::empty(7));
}

TEST_F(PersonTrackerComponentTest, SettingsJsonNormalises) {
  struct Case {
    const char* json;
    bool faceIdEnabled;
  };
  // A SINGLE target of 7 turns face id on even though the JSON says false, a target of -1 counts
  // as none and leaves it off, and an empty object takes the defaults.
  for (const Case& c : {Case{R"({"trackingMode":"SINGLE","targetFaceId":7,"faceIdEnabled":false})", true},
                        Case{R"({"trackingMode":"SINGLE","targetFaceId":-1})", false}, Case{R"({})", false}}) {
    auto read = PersonTrackerComponentSettingsRecord::fromJson(core::readOrderedJson(c.json));
    EXPECT_EQ(read->record().faceIdEnabled(), c.faceIdEnabled) << c.json;
  }
  EXPECT_EQ(PersonTrackerComponentSettingsRecord::fromJson(nlohmann::ordered_json::object())->record().trackingMode(),
            records::TrackingMode::ALL);
}

}  // namespace
}  // namespace tavo::components
