/*
 * Drives one positional trigger on a device built from fakes: a simulated stopwatch that moves
 * when a test sleeps it, a switcher that records cuts, and trackers whose people are set up in
 * advance. Updates reach the trigger in two ways: `tracker->updates.publish` goes through the
 * trigger's own subscription, while the fixture's `update` calls the trigger directly and so needs
 * no subscription. Cuts run inline on the executor unless a test holds it, so their outcome can be
 * checked as soon as the update returns. Tests that depend on the 2 s spacing must move the clock
 * themselves.
 */
#include "components/trigger/positional_trigger_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "components/device_core.h"
#include "core/simulated_stopwatch.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/switcher.h"
#include "switcher/switcher_errors.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

using devices::IllegalStateError;
namespace {

using namespace std::chrono_literals;
using geometry::BorderLimits;

// The order is right, left, top, bottom, with right the larger pan and top the larger tilt. The
// fixture's target, near pan and tilt 0, lies well inside.
const BorderLimits kAroundTarget{0.5, -0.5, 0.5, -0.5};

// A switcher that records what it was asked to put on air; it can be told to refuse, or not to answer.
class RecordingSwitcher final : public switcher::Switcher {
 public:
  // Connected from the start, since the trigger's feedback is "No switcher connected" for another
  // status such as RECONNECT.
  explicit RecordingSwitcher(runtime::ScheduledExecutor& executor) : Switcher(executor, false, nullptr) {
    setConnectionStatus(switcher::ConnectionStatus::CONNECTED);
  }
  void setStatus(switcher::ConnectionStatus status) { setConnectionStatus(status); }

  void close() override {}
  void connect() override {}
  void disconnect() override {}
  switcher::SwitcherDriver getDriver() const override { return switcher::SwitcherDriver::SIMULATOR; }
  std::vector<switcher::SwitcherInput> getKnownInputs() const override { return {}; }
  std::vector<std::string> getLiveInputs(switcher::LiveMode) const override { return {}; }
  switcher::ModelInfo getModelInfo() const override { return {"Recording", -1}; }
  switcher::SwitcherRecordingState getRecordingState() const override { return {}; }
  switcher::SwitcherStreamingState getStreamingState() const override { return {}; }
  // The order of the steps matters. Counting first makes refused cuts visible in `attempts`; a
  // refusal throws before the input is recorded, so `programmes` stays as it was; a missing answer
  // throws after recording, because that cut did go on air.
  void setLiveMode(const std::string& descriptor, switcher::LiveMode mode) override {
    ++attempts;
    if (failing) throw std::runtime_error("switcher gone");
    if (mode == switcher::LiveMode::PROGRAM) programmes.push_back(descriptor);
    if (unanswered) throw switcher::SwitcherTimeoutError("vMix did not answer CutDirect within 1000 ms");
  }
  void setRecording(bool) override {}
  void setStreaming(bool) override {}
  std::string_view typeName() const override { return "RecordingSwitcher"; }

  std::vector<std::string> programmes;
  int attempts = 0;
  bool failing = false;
  bool unanswered = false;  // carried out, but the answer never comes
};

// Runs each task at once, or, while held, keeps it until released.
class HoldingExecutor final : public runtime::Executor {
 public:
  // When not held, the cut has finished, or failed, before the publishing call returns.
  void execute(std::function<void()> task) override {
    if (held) {
      queued.push_back(std::move(task));
    } else {
      task();
    }
  }
  // Clearing `held` first lets a task that submits another run it at once, and taking the queue
  // out before the loop keeps such a call from changing the vector being walked.
  void release() {
    held = false;
    for (auto& task : std::exchange(queued, {})) task();
  }

  bool held = false;
  std::vector<std::function<void()>> queued;
};

// Hands out one switcher that a test can reach directly, or take away by resetting the pointer.
class OneSwitcherService final : public switcher::SwitcherService {
 public:
  explicit OneSwitcherService(runtime::ScheduledExecutor& executor)
      : switcher(std::make_shared<RecordingSwitcher>(executor)) {}
  void init(switcher::SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override {}
  // True for a switcher in any status, RECONNECT included, so a lost connection shows in the
  // switcher's own status and not here.
  bool isConnected() const override { return switcher != nullptr; }
  void disconnect() override {}
  std::shared_ptr<switcher::Switcher> getSwitcher() const override { return switcher; }

  std::shared_ptr<RecordingSwitcher> switcher;
};

// A device with input "3", a fake person tracker whose tracker sees one person straight ahead of a camera at
// pan and tilt 0, a fake controller over that camera, and the trigger, enabled, with an area around the person.
class PositionalTriggerTest : public ::testing::Test {
 public:
  // Leaves the trigger disabled and without an area, tracker or controller; each test adds what it
  // needs, in the order it wants to check. The factory must know the kinds before a device
  // installs them. Device id 5 and input "3" come back in the expected live state and programmes.
  void SetUp() override {
    state->setPosition(geometry::PTZPosition(0, 0, 0.5235987755982988));
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    registerPositionalTriggerComponent(bench.factory, {switchers, live, clock, cuts});
    device = Device::create(5, "Stage", std::string("3"), bench.registry);
    device->installNewDeviceComponent(ComponentId::POSITIONAL_TRIGGER, bench.factory);
    trigger = device->getComponent<PositionalTriggerComponent>(BaseKind::POSITIONAL_TRIGGER);
    acquireTarget();
  }
  void TearDown() override { device->close(); }

  // The tracker gets its `inside` person before it is enabled and announced, so whoever reacts to
  // the announcement finds it complete. Tests call this both before and after enabling the
  // trigger.
  void installTracker() {
    device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    tracker = device->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER);
    tracker->personTracker = inside;
    tracker->setEnabled(true);
    tracker->announce({ComponentState::RUNNING, ""});
  }
  // The controller drives `camera`, which is built over `state`, so moving `state` changes the
  // direction a border is learned from.
  void installController() {
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    controller->setController(camera);
    controller->announce({ComponentState::RUNNING, ""});
  }
  // Feeds frames 100 ms apart until the tracker has a target with a mean direction, the value the
  // trigger compares with the area. This moves the clock by up to 3 s before the test body starts.
  // `empty` gets no frames and so has no target.
  void acquireTarget() {
    // A target can exist before its mean does, so both are awaited, the pointer first as it may be
    // null. The limit of 30 frames turns a target that is not found into a failed assertion
    // instead of an endless loop.
    for (int i = 0;
         i < 30 && !(inside->getTargetPerson() && inside->getTargetPerson()->getPtzPosition().getMeanPosition()); ++i) {
      clock.sleep(100ms);
      inside->update(tracking::testing::syntheticResult({{.x = 0.5f, .top = 0.26f}}),
                     tracking::testing::syntheticFrame(clock.nanoTime()), state.get());
    }
    ASSERT_NE(inside->getTargetPerson(), nullptr);
    ASSERT_TRUE(inside->getTargetPerson()->getPtzPosition().getMeanPosition());
  }
  // New settings end the current stay but keep the time of the last firing, so the next update
  // inside starts a new stay that still has to respect the spacing.
  void setArea(const BorderLimits& area, double delaySeconds = 0.0) {
    trigger->setSettings(PositionalTriggerComponentSettingsRecord::of({area, delaySeconds}));
  }
  // The update after `wait` of the clock, with the target inside (or with no target).
  void update(std::chrono::nanoseconds wait, bool targetInside = true) {
    // The clock moves first, so the update happens at the end of the wait: `update(100ms)` after
    // `update(1400ms)` is seen 1.5 s after the update before them.
    clock.sleep(wait);
    trigger->onPersonTrackerUpdate(targetInside ? *inside : *empty);
  }
  // Counts the trigger's own messages, leaving out other kinds of state sent on the same stream.
  std::size_t triggerMessages() const {
    std::size_t count = 0;
    for (const auto& sent : live.states())
      count += std::holds_alternative<live::PositionalTriggerStateDto>(sent) ? 1 : 0;
    return count;
  }
  // Reads through the switcher pointer, so it must not be called once a test has reset it.
  const std::vector<std::string>& programmes() const { return switchers.switcher->programmes; }

  devices::testing::DeviceTestBench bench;
  core::SimulatedStopwatch clock;
  // Declared ahead of `state` and `switchers`, whose initialisers use it. Members are built in
  // this order.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::RecordingPTZController> camera =
      std::make_shared<ptz::testing::RecordingPTZController>(state);
  live::testing::RecordingStateStreamingService live;
  OneSwitcherService switchers{scheduler};
  HoldingExecutor cuts;
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> inside =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  std::shared_ptr<tracking::PersonTracker> empty =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  // Declared after the services the trigger refers to, so that the device and its components are
  // released before them.
  std::shared_ptr<Device> device;
  std::shared_ptr<PositionalTriggerComponent> trigger;
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> tracker;
  std::shared_ptr<devices::testing::FakeControllerComponent> controller;
};

// Checks the limits on stored values: a delay of 90 becomes 60 and -3 becomes 0, while a missing
// or null area means none is configured.
TEST(PositionalTriggerSettingsTest, ReadsStoredDocumentsWithinLimits) {
  struct Case {
    const char* json;
    double delay;
    bool hasArea;
  };
  const Case cases[] = {
      {R"({})", 0.0, false},
      {R"({"triggerArea":null,"delaySeconds":90})", 60.0, false},
      {R"({"delaySeconds":-3})", 0.0, false},
      {R"({"triggerArea":{"rightBorder":1,"leftBorder":-1,"topBorder":6.283185307179586,"bottomBorder":-6.283185307179586},"delaySeconds":1.5})",
       1.5, true},
  };
  for (const auto& c : cases) {
    auto record = PositionalTriggerComponentSettingsRecord::fromJson(nlohmann::ordered_json::parse(c.json));
    EXPECT_EQ(record->record().delaySeconds(), c.delay) << c.json;
    EXPECT_EQ(record->record().hasTriggerArea(), c.hasArea) << c.json;
  }
  // One NaN border beside three at the full 2 pi still counts as a configured area.
  const double nan = std::nan("");
  EXPECT_TRUE(PositionalTriggerComponentSettings(
                  BorderLimits(nan, -2 * std::numbers::pi, 2 * std::numbers::pi, -2 * std::numbers::pi), 0)
                  .hasTriggerArea());
  // Settings written to JSON and read back must compare equal by value.
  auto stored = PositionalTriggerComponentSettingsRecord::of({kAroundTarget, 2.0})->toJson();
  EXPECT_EQ(PositionalTriggerComponentSettingsRecord::fromJson(stored)->record(),
            PositionalTriggerComponentSettings(kAroundTarget, 2.0));
}

// Adds or removes one thing at a time, which also pins down which message wins when several things
// are missing: the area is reported before the tracker, and a lost switcher before a blank input.
TEST_F(PositionalTriggerTest, FeedbackNamesWhatIsMissing) {
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  trigger->setEnabled(true);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "No trigger area configured"}));
  setArea(kAroundTarget);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::WARN, "No person tracker installed"}));
  installTracker();
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // An input of nothing but spaces counts as not configured.
  device->setSwitcherInput(std::string("  "));
  EXPECT_EQ(trigger->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Switcher input not configured for this device"}));
  // The input is still blank here, so this shows that the connection takes precedence.
  switchers.switcher->setStatus(switcher::ConnectionStatus::RECONNECT);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "No switcher connected"}));
  switchers.switcher.reset();
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "No switcher connected"}));
}

// Goes through the real subscription. The first two updates share one clock time; that a stay does
// not fire again after the spacing has passed is checked in the test of the unanswered cut.
TEST_F(PositionalTriggerTest, FiresOncePerStayThroughTheTrackerStream) {
  devices::testing::LogCapture logs;
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  tracker->updates.publish(inside);
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes(), std::vector<std::string>{"3"});
  ASSERT_EQ(triggerMessages(), 1u);
  // The live state must carry the device id and input given in SetUp.
  EXPECT_EQ(std::get<live::PositionalTriggerStateDto>(live.states().back()),
            live::PositionalTriggerStateDto::triggered(5, "3"));
  EXPECT_EQ(logs.matching("Target person entered trigger area on device").size(), 1u);
  EXPECT_TRUE(logs.contains("switching to input '3'"));

  // Disabled, nothing reaches it; enabled again, a new stay begins but the 2 s spacing still holds.
  trigger->setEnabled(false);
  tracker->updates.publish(inside);
  trigger->setEnabled(true);
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes().size(), 1u);
  // Exactly 2 s is enough, as the spacing is a minimum that includes its limit.
  clock.sleep(2s);
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes().size(), 2u);
}

TEST_F(PositionalTriggerTest, DelayAndSpacingDecideWhenAStayFires) {
  installTracker();
  trigger->setEnabled(true);
  setArea(kAroundTarget, 1.5);
  update(0ms);
  update(1400ms);
  EXPECT_TRUE(programmes().empty());
  update(100ms);
  EXPECT_EQ(programmes().size(), 1u);

  // Out after 0.5 s and back after another 0.5 s: the new stay waits its delay, then the spacing.
  setArea(kAroundTarget, 0.0);
  devices::testing::LogCapture logs;
  // From here count from the firing: out at 0.5 s, in again at once, out at 1 s, in at 1.5 s,
  // still waiting at 1.9 s, firing at 2 s.
  update(500ms, false);
  EXPECT_FALSE(logs.contains("left trigger area")) << "the settings change ended the stay already";
  // Starts a stay for the next update to end; without it there would be no leaving to log.
  update(0ms);
  update(500ms, false);
  EXPECT_EQ(logs.matching("Target person left trigger area on device").size(), 1u);
  update(500ms);
  EXPECT_EQ(programmes().size(), 1u) << "only 1.5 s since the last firing";
  update(400ms);
  EXPECT_EQ(programmes().size(), 1u);
  update(100ms);
  EXPECT_EQ(programmes().size(), 2u) << "fires inside the same stay once 2 s have passed";
}

TEST_F(PositionalTriggerTest, AreaBordersAreInclusiveAndOutsideDoesNothing) {
  installTracker();
  trigger->setEnabled(true);
  // The borders below are built from this very value, so a border test compares equal doubles and
  // would fail with a strict comparison.
  const auto mean = *inside->getTargetPerson()->getPtzPosition().getMeanPosition();
  struct Case {
    BorderLimits area;
    bool fires;
  };
  const Case cases[] = {
      {{mean.pan() + 1, mean.pan(), 1, -1}, true},    // on the left border
      {{mean.pan(), mean.pan() - 1, 1, -1}, true},    // on the right border
      {{1, -1, mean.tilt(), mean.tilt() - 1}, true},  // on the top border
      {{mean.pan() + 2, mean.pan() + 1, 1, -1}, false}, {{1, -1, mean.tilt() - 0.5, mean.tilt() - 1}, false},
  };
  // Each case stands alone: new settings end the previous stay, 2 s clear the spacing, and the
  // count is compared with the one before the case.
  for (const auto& c : cases) {
    const auto before = programmes().size();
    setArea(c.area);
    update(2s);
    EXPECT_EQ(programmes().size() - before, c.fires ? 1u : 0u) << c.area.toString();
  }
}

// A refusal must leave the stay able to fire again without starting a new one, yet still use up
// the spacing.
TEST_F(PositionalTriggerTest, ARefusedCutShowsInTheFeedbackAndTheStayFiresAgain) {
  devices::testing::LogCapture logs;
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  switchers.switcher->failing = true;
  tracker->updates.publish(inside);
  EXPECT_EQ(trigger->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "The switcher did not carry out the cut: switcher gone"}));
  EXPECT_TRUE(logs.contains("Positional trigger could not switch device"));
  EXPECT_EQ(triggerMessages(), 0u) << "nothing was switched";

  // The spacing still holds; then the same stay fires again through the same subscription.
  tracker->updates.publish(inside);
  // Checked on `attempts`, since a refused cut leaves no trace in `programmes`.
  EXPECT_EQ(switchers.switcher->attempts, 1);
  switchers.switcher->failing = false;
  clock.sleep(2s);
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes(), std::vector<std::string>{"3"});
  EXPECT_EQ(triggerMessages(), 1u);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

// Tries fall at 0.1 s, 2.1 s and so on up to 14.1 s, so the log must show one warning for eight
// refusals, and a second line once a cut succeeds.
TEST_F(PositionalTriggerTest, ARefusalThatRepeatsIsLoggedOnceUntilACutIsMade) {
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  switchers.switcher->failing = true;
  devices::testing::LogCapture logs;
  // A person who stays 15 s: the trigger tries every 2 s.
  for (int i = 0; i < 150; ++i) update(100ms);
  EXPECT_GE(switchers.switcher->attempts, 7);
  EXPECT_EQ(logs.matching("Positional trigger could not switch device"),
            std::vector<std::string>{"Positional trigger could not switch device " + device->toString() +
                                     " to input '3': switcher gone"});
  EXPECT_EQ(logs.matching("Positional trigger fired").size(), 1u) << "the tries' own lines are debug";

  switchers.switcher->failing = false;
  update(2s);
  EXPECT_EQ(programmes(), std::vector<std::string>{"3"});
  // The count leaves out the last attempt, the one that succeeded: nine attempts give "8 times in
  // a row".
  EXPECT_EQ(logs.matching("Positional trigger could not switch device").back(),
            "Positional trigger could not switch device " + device->toString() + " to input '3': switcher gone (" +
                std::to_string(switchers.switcher->attempts - 1) + " times in a row, now over)");
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

// The switcher has carried the cut out before it throws the timeout, so repeating it would cut
// twice.
TEST_F(PositionalTriggerTest, ACutTheSwitcherDoesNotAnswerCountsAsMade) {
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  switchers.switcher->unanswered = true;
  devices::testing::LogCapture logs;
  tracker->updates.publish(inside);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_EQ(triggerMessages(), 1u);
  EXPECT_TRUE(logs.contains("as made without an answer: vMix did not answer CutDirect within 1000 ms"));
  // 3 s is past the spacing, so a stay treated as refused would have tried again here.
  update(3s);
  EXPECT_EQ(switchers.switcher->attempts, 1) << "the stay fired again, cutting twice";
}

// Holding the executor stands for a slow switcher: the update must return with the cut queued and
// not yet attempted.
TEST_F(PositionalTriggerTest, TheCutRunsOffTheTrackersThreadOneAtATime) {
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  cuts.held = true;
  tracker->updates.publish(inside);
  EXPECT_EQ(switchers.switcher->attempts, 0) << "the tracker's update waited for the switcher";
  ASSERT_EQ(cuts.queued.size(), 1u);
  // The person leaves and comes back once the spacing has passed: the first cut is still on its way.
  update(100ms, false);
  // A new stay, 2.1 s after the first firing: neither the stay nor the spacing stops it, so what
  // keeps the queue at one is the cut still in flight.
  update(2s);
  EXPECT_EQ(cuts.queued.size(), 1u);
  cuts.release();
  EXPECT_EQ(programmes(), std::vector<std::string>{"3"});
  EXPECT_EQ(triggerMessages(), 1u);
}

TEST_F(PositionalTriggerTest, AFailingUpdateEndsTheSubscriptionUntilEnabledAgain) {
  devices::testing::LogCapture logs;
  // Shared with the hook, which sits in a fixture member and outlives this test's body; a
  // reference to a local would dangle if a state were sent during TearDown.
  auto failing = std::make_shared<bool>(true);
  // Fails the live message that follows a successful cut, so the input is already on air when the
  // error occurs. This is not a refusal by the switcher, and it ends the subscription.
  live.setBeforeRecord([failing](const live::StateDto& state) {
    if (*failing && std::holds_alternative<live::PositionalTriggerStateDto>(state)) {
      throw std::runtime_error("live state gone");
    }
  });
  installTracker();
  setArea(kAroundTarget);
  trigger->setEnabled(true);
  tracker->updates.publish(inside);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "An error occurred: live state gone"}));
  EXPECT_TRUE(logs.contains("live state gone"));

  *failing = false;
  // Puts the spacing out of the way and then changes the settings, which ends the stay, so that
  // the ended subscription is what keeps the count at one.
  clock.sleep(3s);
  trigger->setSettings(PositionalTriggerComponentSettingsRecord::of({kAroundTarget, 0.0}));
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes().size(), 1u) << "the failed update ended the subscription";

  // Enabling again subscribes anew and clears the error, with no need to disable first.
  trigger->setEnabled(true);
  EXPECT_EQ(trigger->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  tracker->updates.publish(inside);
  EXPECT_EQ(programmes().size(), 2u);
}

TEST_F(PositionalTriggerTest, LearnsOneBorderFromTheCamera) {
  // The inner catch checks the message and rethrows, so that the outer macro can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          trigger->learnTriggerAreaLimit(geometry::Border::LEFT);
        } catch (const IllegalStateError& error) {
          EXPECT_STREQ(error.what(), "No controller available to learn trigger area border");
          throw;
        }
      },
      IllegalStateError);

  installController();
  setArea({0.1, -0.1, 0.5, -0.5}, 2.0);
  // Learning replaces a single border; the delay and the right border must come through unchanged.
  trigger->learnTriggerAreaLimit(geometry::Border::BOTTOM);
  const auto learned = trigger->settings()->record();
  EXPECT_EQ(learned.delaySeconds(), 2.0);
  EXPECT_EQ(learned.triggerArea().rightBorder(), 0.1);
  EXPECT_LT(learned.triggerArea().bottomBorder(), 0.0);

  // Camera turned right of the right border: the left border cannot move there.
  state->setPosition(geometry::PTZPosition(1.5, 0, 0.5235987755982988));
  // Pan 1.5 lies far beyond the right border of 0.1, so the left border would land to its right.
  // The call must throw before anything is stored, which the comparison with `learned` confirms.
  EXPECT_THROW(trigger->learnTriggerAreaLimit(geometry::Border::LEFT), std::invalid_argument);
  EXPECT_EQ(trigger->settings()->record(), learned);
}

}  // namespace
}  // namespace tavo::components
