/*
 * Drives the head-tracking director component through a real device and a real person tracker,
 * with a simulated clock and fakes around them. The fixture registers the tracker and controller
 * kinds but installs only the director, so each test decides when the dependencies appear. A frame
 * moves the clock, updates the tracker and publishes it. The assertions then read recorded
 * movements, streamed states, automatic-cut messages and log lines. They do so right after the
 * call, without waiting, so updates and settings changes have to take effect on the calling
 * thread.
 */
#include "components/directors/head_director_component.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "components/device_core.h"
#include "core/disabled_analytics_service.h"
#include "core/json_reader.h"
#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/broadcaster.h"
#include "runtime/errors.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

using devices::componentIdName;
using devices::IllegalStateError;
using devices::Patchable;
namespace {

using tracking::testing::SyntheticPerson;

// Keeps only the message text of the events, which is enough to compare them with plain strings.
class RecordingAutoCutService final : public autocut::AutoCutService {
 public:
  void start() override {}
  bool isRunning() const override { return false; }
  void stop() override {}
  void clearHistory() override {}
  void notify(std::shared_ptr<const autocut::AutoCutEvent> event) override {
    std::lock_guard lock(mutex);
    events.push_back(event->getMsg());
  }
  // Hands over the list and leaves an empty one behind, so each check sees just the events since
  // the previous call.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  std::mutex mutex;
  std::vector<std::string> events;
};

// The live ids and the update signal are independent here. A test sets the ids first and then
// publishes, because the component asks for the ids while it handles the signal.
class ScriptedSwitcherService final : public switcher::SwitcherService {
 public:
  void init(switcher::SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override {}
  bool isConnected() const override { return true; }
  void disconnect() override {}
  std::vector<std::int64_t> getLiveDeviceIds() override {
    std::lock_guard lock(mutex);
    return live;
  }
  std::optional<runtime::Stream<switcher::SwitcherUpdate>> getCurrentSwitcherUpdates() const override {
    return signals.stream();
  }

  std::mutex mutex;
  std::vector<std::int64_t> live;
  runtime::Broadcaster<switcher::SwitcherUpdate> signals;
};

// A pause's action, ended by the test.
struct Action {
  // A shared slot instead of the sink itself: the sink exists only once something subscribes to
  // the stream, and the callback then puts it where all copies of this action find it. Ending the
  // action dereferences the slot, so the stream must have been subscribed to before complete() or
  // fail() is called.
  std::shared_ptr<runtime::SinkPtr<std::monostate>> sink = std::make_shared<runtime::SinkPtr<std::monostate>>();
  ptz::Completion stream() const {
    auto held = sink;
    return ptz::Completion([held](const runtime::SinkPtr<std::monostate>& s) { *held = s; });
  }
  void complete() const { (*sink)->complete(); }
  void fail(std::exception_ptr error) const { (*sink)->error(std::move(error)); }
};

// A device with a fake person tracker fed with synthetic poses every 100 ms of a simulated clock, a fake
// controller over a recording camera and the head-tracking director component.
class HeadDirectorComponentTest : public ::testing::Test {
 public:
  void SetUp() override {
    state->setPosition(geometry::PTZPosition(0, 0, 0.5235987755982988));
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    // The services are given by position, in the order in which the struct declares them, and are
    // bound as references to the fixture's members.
    registerHeadDirectorComponent(bench.factory, {preferences, clock, live, switcher, autoCut});
    // The id 5 comes back in the list of live devices and in the expected log text of the failing
    // step.
    device = Device::create(5, "Speaker", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::DIRECTOR_HEAD_TRACKING, bench.factory);
    director = device->getComponent<HeadDirectorComponent>(BaseKind::DIRECTOR);
  }
  void TearDown() override { device->close(); }

  void installTracker(bool enabled = true) {
    device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    tracker = device->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER);
    // Set before the component announces that it runs, so that a director reacting to the
    // announcement finds the tracker in place.
    tracker->personTracker = personTracker;
    tracker->setEnabled(enabled);
    tracker->announce({enabled ? ComponentState::RUNNING : ComponentState::OFF, ""});
  }
  void installController(bool enabled = true) {
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    // For this fake, having a camera counts as being enabled, so the disabled variant is simply
    // left without one.
    if (enabled) controller->setController(camera);
    controller->announce({enabled ? ComponentState::RUNNING : ComponentState::OFF, ""});
  }
  void installAll() {
    installTracker();
    installController();
    // Enabled last, when both dependencies are there. The feedback test goes the other way and
    // enables the director first.
    director->setEnabled(true);
  }
  // One frame tracked and published.
  void frame() {
    // The clock moves before the frame is stamped, so no two frames share a time. Ten frames make
    // one simulated second, which the test of the log limit builds on.
    clock.sleep(std::chrono::milliseconds(100));
    personTracker->update(tracking::testing::syntheticResult(people),
                          tracking::testing::syntheticFrame(clock.nanoTime()), state.get());
    tracker->updates.publish(personTracker);
  }
  // Frames until the tracker has a target whose head has the shot size's height.
  void acquire() {
    // Gives up after 20 frames, two simulated seconds. A failed assertion in a helper returns from
    // the helper only, so the calling test would still go on.
    for (int i = 0; i < 20 && personTracker->getTargetPerson() == nullptr; ++i) frame();
    ASSERT_NE(personTracker->getTargetPerson(), nullptr);
    const double height = personTracker->getTargetPerson()->getHeadHeight().value();
    // The saved size is the height just measured, so a head drawn at the same scale can be off by
    // its position but not by its size.
    preferences.saveShotSize(geometry::ShotSize::WIDE, static_cast<float>(height));
  }
  // Picks the framing messages out of everything streamed, in the order sent. The list is never
  // emptied, so it grows over the whole test.
  std::vector<bool> framingMessages() const {
    std::vector<bool> values;
    for (const auto& sent : live.states()) {
      if (const auto* dto = std::get_if<live::FramingStableStateDto>(&sent)) values.push_back(dto->enabled);
    }
    return values;
  }
  void setSettings(const director::HeadTrackingDirectorComponentSettings& settings) {
    director->setSettings(HeadTrackingDirectorComponentSettingsRecord::of(settings));
  }
  static director::HeadTrackingDirectorComponentSettings settingsWith(bool ruleOfThirds, float sensitivity,
                                                                      bool blockMovementWhenLive = false) {
    // Values go by position, in the order the settings take them. The tests vary the first, the
    // second and the last, so a parameter added in between has to be added here too.
    return {ruleOfThirds, sensitivity, std::nullopt, std::nullopt, std::nullopt,         std::nullopt,
            false,        0.12,        0.5,          std::nullopt, blockMovementWhenLive};
  }

  devices::testing::DeviceTestBench bench;
  core::MemoryPreferenceStore store;
  core::DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences{store, analytics};
  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::RecordingPTZController> camera =
      std::make_shared<ptz::testing::RecordingPTZController>(state);
  live::testing::RecordingStateStreamingService live;
  ScriptedSwitcherService switcher;
  RecordingAutoCutService autoCut;
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> personTracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  // The head at the default target point (0.5, 0.33).
  std::vector<SyntheticPerson> people{{.x = 0.5f, .top = 0.26f}};
  // Declared after the services, so these pointers are destroyed before them: the director holds
  // references to the preferences, the clock, the streaming, the switcher and the automatic
  // cutting.
  std::shared_ptr<Device> device;
  std::shared_ptr<HeadDirectorComponent> director;
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> tracker;
  std::shared_ptr<devices::testing::FakeControllerComponent> controller;
};

// Adds one missing piece at a time and thereby fixes the order of the checks: absence comes before
// being disabled, the tracker is the first to be named as absent, and the controller is the first
// to be named as disabled.
TEST_F(HeadDirectorComponentTest, FeedbackNamesWhatIsMissing) {
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  director->setEnabled(true);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker component"}));
  installTracker(false);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing controller component"}));
  // Now both parts are present and both are off, yet only the controller is reported. The tracker
  // gets its turn once the controller runs.
  installController(false);
  EXPECT_EQ(director->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Please enable the controller component"}));
  controller->setController(camera);
  controller->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(director->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Please enable the person tracker component"}));
  // While a dependency is still off there is no director at all, although the component itself is
  // enabled.
  EXPECT_EQ(director->headTrackingDirector(), nullptr);
  EXPECT_FALSE(director->isReadyForAutoCut());
  tracker->setEnabled(true);
  tracker->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  ASSERT_NE(director->headTrackingDirector(), nullptr);

  director->setEnabled(false);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_EQ(director->headTrackingDirector(), nullptr);
}

TEST_F(HeadDirectorComponentTest, NewSettingsReuseTheDirectorUnlessItsKindChanges) {
  installAll();
  auto first = director->headTrackingDirector();
  ASSERT_NE(std::dynamic_pointer_cast<director::PointHeadTrackingDirector>(first), nullptr);
  setSettings(settingsWith(false, 0.8f));
  EXPECT_EQ(director->headTrackingDirector(), first);
  // Read through the old pointer, which shows that the running object itself took the new
  // settings.
  EXPECT_FLOAT_EQ(first->settings()->sensitivity(), 0.8f);

  // Only the rule of thirds differs from the settings before, so it alone accounts for the new
  // object. As `first` still owns the old director, its address cannot be reused, and unequal
  // pointers do mean two objects.
  setSettings(settingsWith(true, 0.8f));
  auto second = director->headTrackingDirector();
  EXPECT_NE(second, first);
  EXPECT_NE(std::dynamic_pointer_cast<director::RuleOfThirdsHeadTrackingDirector>(second), nullptr);
}

// Two pauses overlap: the count goes to 2, falls to 1 when the preset fails, and the director
// moves on only at 0. A failed action ends its pause just as a completed one does, and a
// cancellation gets a log line of its own.
TEST_F(HeadDirectorComponentTest, PausesNestAndTheLastEndResumes) {
  installAll();
  auto running = director->headTrackingDirector();
  devices::testing::LogCapture logs;
  Action preset;
  Action panorama;
  director->pauseForAction(preset.stream());
  director->pauseForAction(panorama.stream());
  EXPECT_TRUE(running->isPaused());
  preset.fail(std::make_exception_ptr(runtime::CancelledError()));
  EXPECT_TRUE(running->isPaused());
  EXPECT_TRUE(logs.contains("Blocking action was cancelled"));
  panorama.fail(std::make_exception_ptr(std::runtime_error("camera gone")));
  EXPECT_FALSE(running->isPaused());
  EXPECT_TRUE(logs.contains("Exception during block action"));
  // Two pauses have ended, but the line appears once, for the end that brought the count to 0.
  EXPECT_EQ(logs.matching("Unblocking director for device Speaker").size(), 1u);
  EXPECT_EQ(director->pauseCount(), 0);

  // Without a director the count still rises and falls, silently.
  director->setEnabled(false);
  // The line about unblocking was logged in the first half, so without clearing, the last check
  // would find that old one.
  logs.clear();
  Action move;
  director->pauseForAction(move.stream());
  EXPECT_EQ(director->pauseCount(), 1);
  move.complete();
  EXPECT_EQ(director->pauseCount(), 0);
  EXPECT_FALSE(logs.contains("Unblocking director"));
}

TEST_F(HeadDirectorComponentTest, OneFramingMessageAndOneReadinessEventPerChange) {
  installAll();
  // Drops anything the set-up may have raised, so that the comparison below covers the tracking
  // alone.
  autoCut.taken();
  acquire();
  // Several stable frames in a row must still give a single message and a single event.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(director->isReadyForAutoCut());
  EXPECT_EQ(framingMessages(), std::vector<bool>{true});
  EXPECT_EQ(autoCut.taken(), std::vector<std::string>{"Head tracking readiness ready"});

  // The head far off its target: not stable any more, told once.
  people = {{.x = 0.9f, .top = 0.25f}};
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(director->isReadyForAutoCut());
  // The framing list is cumulative and so shows both changes, whereas the events were taken above
  // and only the new one is left.
  EXPECT_EQ(framingMessages(), (std::vector<bool>{true, false}));
  EXPECT_EQ(autoCut.taken(), std::vector<std::string>{"Head tracking readiness not ready"});
}

TEST_F(HeadDirectorComponentTest, ALiveCameraIsHeldStill) {
  installAll();
  setSettings(settingsWith(false, 0.5f, true));
  // The head sits well to the side of the default target at 0.5, which gives the director a reason
  // to move the camera before the device goes live.
  people = {{.x = 0.8f, .top = 0.25f}};
  acquire();
  for (int i = 0; i < 3; ++i) frame();
  const auto moving = camera->movements().size();
  ASSERT_GT(moving, 0u);

  {
    // The block ends the lock before the signal is published. The component asks for the live ids
    // during the publishing, and that call locks the same mutex, which is not recursive, so
    // holding it here would deadlock.
    std::lock_guard lock(switcher.mutex);
    switcher.live = {5};
  }
  devices::testing::LogCapture logs;
  switcher.signals.publish({});
  // With 7 movements before, the signal adds exactly one, the stop, making 8. The three frames
  // that follow must leave the count at 8.
  ASSERT_EQ(camera->movements().size(), moving + 1);
  EXPECT_EQ(camera->movements().back(), ptz::PTZMovement(0, 0, 0));
  EXPECT_EQ(logs.matching("Camera is live - stopping movement immediately").size(), 1u);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(camera->movements().size(), moving + 1);
}

// A camera whose commands fail on the caller while `refusing` is set, as an engine that answers errors.
class RefusingPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  void setMovement(double pan, double tilt, double zoom) override {
    // Throws before the recording, so a refused command leaves no trace and the list of movements
    // stays empty as long as the flag is set.
    if (refusing.load()) throw std::runtime_error("refused");
    RecordingPTZController::setMovement(pan, tilt, zoom);
  }
  std::atomic<bool> refusing{true};
};

TEST_F(HeadDirectorComponentTest, AFailingStepIsLoggedAtMostOnceASecondAndTrackingGoesOn) {
  auto refusing = std::make_shared<RefusingPTZController>(state);
  // Swapped before the installation, because installController() hands over whatever `camera`
  // points to at that moment.
  camera = refusing;
  installAll();
  people = {{.x = 0.8f, .top = 0.25f}};
  devices::testing::LogCapture logs;
  const std::int64_t start = clock.nanoTime();
  acquire();
  for (int i = 0; i < 15; ++i) frame();
  const auto failures = logs.matching("Head tracking step failed for device 5").size();
  const auto seconds = static_cast<std::size_t>((clock.nanoTime() - start) / 1'000'000'000);
  EXPECT_GE(failures, 1u);
  // Lines are at least a second apart, so a span allows one per full second and one for the start.
  // With 16 frames, 1.6 s pass, the division gives 1, and at most 2 lines may appear.
  EXPECT_LE(failures, seconds + 1);
  EXPECT_TRUE(camera->movements().empty());

  // Nothing is installed or enabled again, so movements can appear now only if the tracker
  // subscription outlived the exceptions.
  refusing->refusing = false;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(camera->movements().empty());
}

// Three ways to end the feeding run one after the other on the same device, and each must leave a
// stop as the camera's last command.
TEST_F(HeadDirectorComponentTest, TheCameraStopsWhenTheFeedingEnds) {
  struct Case {
    const char* name;
    std::function<void(HeadDirectorComponentTest&)> end;
  };
  const std::vector<Case> cases = {
      {"disabled", [](HeadDirectorComponentTest& t) { t.director->setEnabled(false); }},
      {"tracker removed", [](HeadDirectorComponentTest& t) { t.device->uninstallComponent(BaseKind::TRACKER); }},
      {"tracker disabled",
       [](HeadDirectorComponentTest& t) {
         t.tracker->setEnabled(false);
         t.tracker->announce({ComponentState::OFF, ""});
       }},
  };
  for (const auto& c : cases) {
    // Brings back what the case before took away, whether that was the enabled director or the
    // tracker.
    installAll();
    people = {{.x = 0.8f, .top = 0.25f}};
    for (int i = 0; i < 5; ++i) frame();
    // Shows that the camera was being steered, and protects the back() below, which must not be
    // called on an empty list.
    ASSERT_FALSE(camera->movements().empty()) << c.name;
    c.end(*this);
    EXPECT_EQ(camera->movements().back(), ptz::PTZMovement(0, 0, 0)) << c.name;
    EXPECT_EQ(director->getFeedback().state == ComponentState::RUNNING, false) << c.name;
  }
}

// A Canon controller takes focus assistance with it whether the director is enabled or not, while
// removing the simulated crop leaves the setting on.
TEST_F(HeadDirectorComponentTest, RemovingACanonControllerTurnsFocusAssistOff) {
  bench.factory.registerComponent(ComponentId::CONTROLLER_CANON, [this]() -> std::shared_ptr<Component> {
    return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_CANON, bench.log);
  });
  auto withFocusAssist = settingsWith(false, 0.5).withFocusAssistEnabled(true);
  struct Case {
    ComponentId kind;
    bool enabled;
    bool focusAssistAfter;
  };
  for (const auto& c :
       {Case{ComponentId::CONTROLLER_CANON, true, false}, Case{ComponentId::CONTROLLER_CANON, false, false},
        Case{ComponentId::CONTROLLER_SIMULATED_CROP, true, true}}) {
    // Stored anew for each case, because a Canon case ends with focus assistance off.
    setSettings(withFocusAssist);
    installTracker();
    device->installNewDeviceComponent(c.kind, bench.factory);
    controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    controller->setController(camera);
    controller->announce({ComponentState::RUNNING, ""});
    director->setEnabled(c.enabled);
    device->uninstallComponent(BaseKind::CONTROLLER);
    const auto name = std::string(componentIdName(c.kind)) + (c.enabled ? " enabled" : " disabled");
    EXPECT_EQ(director->settings()->record().focusAssistEnabled(), c.focusAssistAfter) << name;
    EXPECT_EQ(camera->movements().back(), ptz::PTZMovement(0, 0, 0)) << name;
    // An enabled director names the controller it now lacks, whereas a disabled one stays off with
    // an empty text.
    EXPECT_EQ(director->getFeedback(), (ComponentFeedback{c.enabled ? ComponentState::ERROR : ComponentState::OFF,
                                                          c.enabled ? "Missing controller component" : ""}))
        << name;
  }
}

TEST_F(HeadDirectorComponentTest, LearnsABorderFromTheCamera) {
  // No controller is installed yet, so there is no camera position to learn from, and the call
  // throws instead of storing something.
  EXPECT_THROW(director->learnBorderLimit(geometry::Border::LEFT), IllegalStateError);
  installAll();
  state->setPosition(geometry::PTZPosition(0.2, 0.0, 0.6));
  director->learnBorderLimit(geometry::Border::LEFT);
  // The expected value is 0.2 - 0.6 / 2 = -0.1, the first coordinate less half of the third. The
  // tolerance absorbs floating-point rounding.
  EXPECT_NEAR(director->settings()->record().borderLimits().leftBorder(), -0.1, 1e-9);
  // The learned limit has to reach the running director as well as the stored record.
  EXPECT_NEAR(director->headTrackingDirector()->settings()->borderLimits().leftBorder(), -0.1, 1e-9);
}

TEST_F(HeadDirectorComponentTest, SettingsClampOnEveryRoad) {
  // Each given value lies outside its range and lands on the nearest bound: 0 becomes 0.5, 1
  // becomes 0.3 and -1 becomes 0. The target is absent from the JSON and gets its default.
  auto read = HeadTrackingDirectorComponentSettingsRecord::fromJson(
      core::readOrderedJson(R"({"steadyResumeTimeSeconds":0,"steadyRadius":1,"sensitivity":-1})"));
  EXPECT_EQ(read->record().steadyResumeTimeSeconds(), 0.5);
  EXPECT_EQ(read->record().steadyRadius(), 0.3);
  EXPECT_EQ(read->record().sensitivity(), 0.0f);
  EXPECT_EQ(read->record().target(), geometry::Point(0.5, 0.33));
  // The second road is a patch on an existing record. Here 5.0 comes down to 2.0, the upper bound
  // of the range whose lower bound, 0.5, was met above.
  auto patched = std::dynamic_pointer_cast<const Patchable>(read)->patched(
      records::HeadTrackingDirectorComponentSettingsPatch{.steadyResumeTimeSeconds = 5.0});
  EXPECT_EQ(std::dynamic_pointer_cast<const HeadTrackingDirectorComponentSettingsRecord>(patched)
                ->record()
                .steadyResumeTimeSeconds(),
            2.0);
}

}  // namespace
}  // namespace tavo::components
