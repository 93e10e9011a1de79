/*
 * Checks the framer component from its stored settings to the pan commands a fake vMix receives.
 * Most tests advance a virtual scheduler that supplies both the ticks and the framer's clock, so
 * tick counts are exact, while the lines to the fake travel over a real loopback connection and
 * have to be waited for. The fixture builds a device with a framer; a test adds the tracker and
 * the switcher when it needs them, and reads back feedback, announcements, log lines and streamed
 * windows. The last test swaps in a real clock and thread to exercise concurrent calls.
 */
#include "components/framer/vmix_framer_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "components/device_core.h"
#include "core/simulated_stopwatch.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/feedback_recorder.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/switcher_io.h"
#include "switcher/testing/fixed_switcher_service.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/eventually.h"
#include "testing/fake_vmix_switcher.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

VMixFramerComponentSettings read(const char* json) {
  return VMixFramerComponentSettingsRecord::fromJson(nlohmann::ordered_json::parse(json))->record();
}

// Out-of-range values are pulled to the nearest limit instead of being refused: layer 12 becomes
// 10 and speed -1 becomes 0. Layer swap depends on another field: it is dropped at layer 0 and
// kept at layer 3. Writing the defaults out and reading them back must give an equal value.
TEST(VMixFramerComponentSettingsTest, StoredValuesAreKeptInRange) {
  const auto defaults = VMixFramerComponentSettings();
  EXPECT_EQ(read(R"({"frameWidth": 1.5, "frameHeight": -2})").frameWidth(), 1.0);
  EXPECT_EQ(read(R"({"frameWidth": 1.5, "frameHeight": -2})").frameHeight(), 0.0);
  EXPECT_EQ(read(R"({"layer": 12})").layer(), 10);
  EXPECT_EQ(read(R"({"layer": -3})").layer(), 0);
  EXPECT_EQ(read(R"({"speed": -1})").speed(), 0.0);
  EXPECT_EQ(read(R"({"speed": 250})").speed(), 100.0);
  EXPECT_EQ(read(R"({"sensitiveArea": 0.8})").sensitiveArea(), 0.5);
  EXPECT_FALSE(read(R"({"layer": 0, "useLayerSwap": true})").useLayerSwap());
  EXPECT_TRUE(read(R"({"layer": 3, "useLayerSwap": true})").useLayerSwap());
  EXPECT_EQ(read(R"({"input": null})").input(), "");
  EXPECT_EQ(read(nlohmann::ordered_json(records::writeValue(defaults)).dump().c_str()), defaults);
  EXPECT_EQ(VMixFramerComponent::defaults()->toString(),
            "VMixFramerComponentSettings[frameWidth=0.3164, frameHeight=1.0, input=, layer=0, smooth=true, "
            "speed=0.07, sensitiveArea=0.3, returnToCenterWhenLost=false, useLayerSwap=false, follow=true]");
}

// A person tracker whose tracker can be made to fail, as a broken tracker would inside a tick.
class FailingPersonTrackerComponent final : public devices::testing::FakePersonTrackerComponent {
 public:
  using FakePersonTrackerComponent::FakePersonTrackerComponent;
  std::atomic<bool> failing{false};
  std::shared_ptr<tracking::PersonTracker> getPersonTracker() const override {
    // update asks for the tracker before it looks at the switcher, so this exception ends the tick
    // before any pan is written.
    if (failing) throw std::runtime_error("tracker gone");
    return FakePersonTrackerComponent::getPersonTracker();
  }
};

// A device "Stage" with the framer (input "2", layer 0, not smooth, not following) ticking on virtual time, a
// person tracker that can be installed, and a vMix switcher on the loopback fake that can be connected.
class VMixFramerComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<FailingPersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
    });
    // The framer gets the clock of the scheduler that ticks it, so the 30 ms streaming limit and
    // the gap check see the same virtual time as the loop.
    bench.factory.registerComponent(ComponentId::FRAMER_VMIX, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<VMixFramerComponent>(
          VMixFramerComponent::Services{switchers, scheduler.clock(), scheduler, live});
    });
    device = Device::create(4, "Stage", std::nullopt, bench.registry);
    bench.registry.registerComponentDependencyListener(4, announcements);
    device->installNewDeviceComponent(ComponentId::FRAMER_VMIX, bench.factory);
    framer = device->getComponent<VMixFramerComponent>(BaseKind::VMIX_FRAMER);
    configure(R"({"frameWidth": 0.3164, "frameHeight": 1.0, "input": "2", "layer": 0, "smooth": false,
                  "speed": 0.07, "sensitiveArea": 0.3, "follow": false})");
  }
  // Closed here, while the scheduler, the switcher service and the streaming recorder that the
  // framer refers to still exist.
  void TearDown() override { device->close(); }

  void configure(const char* json) {
    framer->setSettings(VMixFramerComponentSettingsRecord::fromJson(nlohmann::ordered_json::parse(json)));
  }
  std::shared_ptr<FailingPersonTrackerComponent> installTracker() {
    device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    auto tracker = device->getComponent<FailingPersonTrackerComponent>(BaseKind::TRACKER);
    // The tracker is filled and enabled before it announces itself, so a framer that reacts to the
    // announcement finds it ready for a tick.
    tracker->personTracker = personTracker;
    tracker->setEnabled(true);
    tracker->announce({ComponentState::RUNNING, ""});
    return tracker;
  }
  void connectVMix() {
    auto properties = std::make_shared<switcher::VMixProperties>();
    properties->ip = "127.0.0.1";
    properties->port = peer.port();
    vmix->setProperties(properties);
    vmix->connect();
    // The connection is made in real time, so the switcher is handed to the service only once it
    // has overlays to show. A failed ASSERT leaves this helper, not the calling test, and the
    // service then gets no switcher.
    ASSERT_TRUE(tavo::testing::eventually([&] { return !vmix->getAvailableOverlays().empty(); }));
    switchers.setSwitcher(vmix);
  }
  // The framer's lines on the fake so far, once `count` of them have arrived.
  Strings framerLines(std::size_t count) const {
    Strings lines;
    // Each poll rebuilds the list from all lines received so far, hence the clear; without it
    // lines would be counted twice. The result of the wait is ignored: after a timeout the caller
    // gets what has arrived and its own size check fails. More than `count` lines may come back.
    tavo::testing::eventually([&] {
      lines.clear();
      for (const auto& line : peer.lines()) {
        if (line.starts_with("FUNCTION Set") || line.starts_with("FUNCTION Swap")) lines.push_back(line);
      }
      return lines.size() >= count;
    });
    return lines;
  }
  std::vector<live::CropFrameDto> crops() const {
    std::vector<live::CropFrameDto> sent;
    for (const auto& state : live.states()) {
      if (const auto* crop = std::get_if<live::CropFrameDto>(&state)) sent.push_back(*crop);
    }
    return sent;
  }

  // Members are destroyed in reverse order, so the framer and the device at the end go before the
  // schedulers, switcher and recorders they use. Keep new dependencies above them.
  devices::testing::LogCapture log;
  devices::testing::DeviceTestBench bench;
  runtime::VirtualTimeScheduler scheduler;
  // A timer of its own for the switcher: advancing the framer's scheduler does not run the
  // switcher's timed work.
  runtime::VirtualTimeScheduler switcherTimer;
  switcher::SwitcherIo io;
  tavo::testing::FakeVMixSwitcher peer;
  std::shared_ptr<switcher::vmix::VMixSwitcher> vmix =
      std::make_shared<switcher::vmix::VMixSwitcher>(switcherTimer, false, io);
  switcher::testing::FixedSwitcherService switchers;
  live::testing::RecordingStateStreamingService live;
  std::shared_ptr<devices::testing::FeedbackRecorder> announcements =
      std::make_shared<devices::testing::FeedbackRecorder>(ComponentId::FRAMER_VMIX);
  tracking::DroppingFaceRecognitionService faces;
  tracking::DroppingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> personTracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  std::shared_ptr<Device> device;
  std::shared_ptr<VMixFramerComponent> framer;
};

TEST_F(VMixFramerComponentTest, FeedbackFollowsTrackerSwitcherAndInput) {
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  framer->setEnabled(true);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker"}));
  auto tracker = installTracker();
  tracker->setEnabled(false);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Please enable person tracker"}));
  tracker->setEnabled(true);
  announcements->take();

  // No switcher: one announcement for the whole outage, one when it is back.
  scheduler.advanceBy(100ms);
  // About six ticks find no switcher, but only the one that flips the flag announces it; the next
  // 100 ms must stay silent.
  EXPECT_EQ(announcements->take(), Strings{"ERROR: Please connect to vMix switcher"});
  scheduler.advanceBy(100ms);
  EXPECT_TRUE(announcements->take().empty());
  connectVMix();
  // Slightly more than one period of 16.67 ms, so one tick falls into it and finds the switcher
  // connected.
  scheduler.advanceBy(17ms);
  EXPECT_EQ(announcements->take(), Strings{"RUNNING"});

  configure(R"({"input": "  ", "frameWidth": 0.3164, "frameHeight": 1.0})");
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Please set vMix input"}));
  framer->setEnabled(false);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
}

TEST_F(VMixFramerComponentTest, EveryTickPansTheInputAndTheFullHeightOnlyOnce) {
  connectVMix();
  framer->setEnabled(true);  // no tracker: the unchanged window still goes out
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 10);
  // Ten ticks give ten equal PanX lines and a single PanY line, 11 in all. The crop list stays
  // empty because a window is streamed only when an enabled tracker is there.
  const auto lines = framerLines(11);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[0]), 10) << lines[0];
  EXPECT_TRUE(lines[0].starts_with("FUNCTION SetPanX Input=2&Value=")) << lines[0];
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("FUNCTION SetPanY"); }),
            1);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker"}));
  EXPECT_TRUE(crops().empty());
}

TEST_F(VMixFramerComponentTest, LayerSwapAlternatesTwoLayersAndSwapsEveryTick) {
  configure(R"({"frameWidth": 0.3164, "frameHeight": 1.0, "input": "2", "layer": 3, "useLayerSwap": true})");
  connectVMix();
  framer->setEnabled(true);
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 4);
  Strings panX;
  Strings swaps;
  for (const auto& line : framerLines(9)) {
    // Cutting at the first '&' drops the pan value, so only the function with its layer and the
    // input are compared.
    if (line.find("PanX") != std::string::npos) panX.push_back(line.substr(0, line.find('&')));
    if (line.starts_with("FUNCTION SwapLayerAnimated")) swaps.push_back(line);
  }
  EXPECT_EQ(panX, (Strings{"FUNCTION SetLayer3PanX Input=2", "FUNCTION SetLayer4PanX Input=2",
                           "FUNCTION SetLayer3PanX Input=2", "FUNCTION SetLayer4PanX Input=2"}));
  // %2C is an encoded comma, so the value reads 3,4,50 and starts with the two layers that take
  // turns.
  EXPECT_EQ(swaps, Strings(4, "FUNCTION SwapLayerAnimated Input=2&Value=3%2C4%2C50"));
}

TEST_F(VMixFramerComponentTest, SwitcherTicksFurtherApartThanThreeMillisecondsFromTheRateAreLogged) {
  connectVMix();
  // A framer of its own on a clock the test moves; its loop would tick on virtual time that never passes.
  core::SimulatedStopwatch clock;
  auto own = std::make_shared<VMixFramerComponent>(VMixFramerComponent::Services{switchers, clock, scheduler, live});
  // update returns at once while the component is disabled, so it has to be enabled even though
  // the test calls update by hand.
  own->setEnabled(true);
  // The first call has no predecessor and cannot warn. From then on the distance to 16.67 ms
  // counts, in both directions: 20 is 3.33 off and 13 is 3.67 off, so both warn, while 19 (2.33)
  // and 14 (2.67) stay within 3.
  const struct {
    std::chrono::milliseconds gap;
    bool warned;
  } cases[] = {{0ms, false}, {20ms, true}, {19ms, false}, {13ms, true}, {14ms, false}, {2000ms, true}};
  for (const auto& c : cases) {
    // The log keeps the warnings of earlier cases, so each case compares against the count just
    // before it.
    const auto before = log.matching("Large delay between switcher updates").size();
    clock.sleep(c.gap);
    own->update();
    EXPECT_EQ(log.matching("Large delay between switcher updates").size(), before + (c.warned ? 1 : 0))
        << c.gap.count();
  }
  EXPECT_EQ(log.matching("Large delay between switcher updates: 20.0 ms").size(), 1u);
  EXPECT_EQ(log.matching("Large delay between switcher updates: 2000.0 ms").size(), 1u);
}

TEST_F(VMixFramerComponentTest, TheWindowGoesToTheBrowserAtMostEvery30MsAndDisablingClearsIt) {
  installTracker();
  framer->setEnabled(true);
  scheduler.advanceBy(1s);
  const auto sent = crops();
  // Of the 60 ticks in a second every other one streams, about 30 windows; the upper bound follows
  // from 1000 / 30 = 33.3. No vMix is connected here, as streaming comes before the switcher
  // check.
  EXPECT_GE(sent.size(), 29u);
  EXPECT_LE(sent.size(), 34u);
  EXPECT_EQ(sent.front().deviceId, 4);
  EXPECT_GT(sent.front().x2, sent.front().x1);
  framer->setEnabled(false);
  EXPECT_EQ(crops().back(), live::CropFrameDto::empty(4));
  // Disabling adds exactly one entry, the empty frame.
  EXPECT_EQ(crops().size(), sent.size() + 1);
}

TEST_F(VMixFramerComponentTest, ARemovedTrackerStopsTheLoopAndItsReturnStartsIt) {
  connectVMix();
  installTracker();
  framer->setEnabled(true);
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 3);
  const auto ticked = framerLines(4).size();  // the first tick pans both axes
  ASSERT_EQ(ticked, 4u);

  device->uninstallComponent(BaseKind::TRACKER);
  EXPECT_EQ(crops().back(), live::CropFrameDto::empty(4));
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker"}));
  // The framer is still enabled, so only the cancelled loop keeps these three periods free of new
  // lines.
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 3);
  EXPECT_EQ(framerLines(ticked).size(), ticked);

  installTracker();
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 3);
  // Three more ticks add three PanX lines and no PanY, since the height has already been sent.
  // setEnabled is not called again; the tracker's return alone restarts the loop.
  EXPECT_EQ(framerLines(ticked + 3).size(), ticked + 3);
}

// A failure inside a tick (here the tracker's; a vMix that drops between the status check and the write is
// another) is shown while it lasts and logged once; the loop goes on and frames again once it is over.
TEST_F(VMixFramerComponentTest, AFailedTickIsShownWhileItLastsAndTheLoopGoesOn) {
  connectVMix();
  auto tracker = installTracker();
  framer->setEnabled(true);
  tracker->failing = true;
  // All three ticks throw the same text, so the feedback shows it and the log gets one line, not
  // three.
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 3);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "An error occurred: tracker gone"}));
  EXPECT_EQ(log.matching("vMix framer tick failed: tracker gone").size(), 1u);
  EXPECT_TRUE(peer.lines().size() == 3u) << "no tick reached the switcher";

  tracker->failing = false;
  // The first good tick clears the error and logs the end of the episode with its count of 3. Two
  // ticks make two PanX lines and the first PanY, hence the 3 lines expected below.
  scheduler.advanceBy(VMixFramerComponent::kTickPeriod * 2);
  EXPECT_EQ(framer->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_EQ(framerLines(3).size(), 3u) << "the loop ticks on without being enabled again";
  EXPECT_EQ(log.matching("vMix framer tick failed: tracker gone (3 times in a row, now over)").size(), 1u);
}

TEST_F(VMixFramerComponentTest, OperatorRequestsReachTheFramer) {
  connectVMix();
  installTracker();
  framer->setEnabled(true);
  framer->beginManualMove(0.2, 0.5);
  // Time for about 120 ticks. The test compares the last line, so a move that has not settled by
  // then fails it.
  scheduler.advanceBy(2s);
  // The earlier ticks' lines may reach the fake first: the move's end is the last line once all have come.
  const std::string end = "FUNCTION SetPanX Input=2&Value=-0.08360";
  EXPECT_TRUE(tavo::testing::eventually([&] {
    const auto lines = framerLines(1);
    return !lines.empty() && lines.back() == end;
  })) << ::testing::PrintToString(framerLines(1));
}

// Enabling, settings and the tracker's announcements from the test thread and manual moves from another, while
// the loop ticks on a real thread and talks to the switcher; run under ThreadSanitizer.
TEST_F(VMixFramerComponentTest, SettingsEnablesAndManualMovesWhileTheLoopTicks) {
  core::Stopwatch clock;
  // The pool and the clock are locals and end before the fixture's members, although the fixture
  // still holds this framer. That is why the framer must be uninstalled, and its loop stopped,
  // inside the test.
  runtime::ScheduledThreadPool critical({.name = "framer-test", .threads = 1});
  framer = std::make_shared<VMixFramerComponent>(VMixFramerComponent::Services{switchers, clock, critical, live});
  device->installComponent(BaseKind::VMIX_FRAMER, framer);
  connectVMix();
  auto tracker = installTracker();
  framer->setEnabled(true);
  std::atomic<bool> done{false};
  std::thread operatorSide([&] {
    for (int i = 0; !done.load(); ++i) {
      if (i % 2 == 0) {
        framer->beginManualMove(0.1 * (i % 10), 0.5);
      } else {
        framer->adjustOnce();
      }
      static_cast<void>(framer->getFeedback());
      std::this_thread::sleep_for(2ms);
    }
  });
  // Enables and disables alternate (0 on, 3 off, 6 on), and so do the two settings, with tracker
  // announcements in between. The pauses of 0 to 6 ms are shorter than a tick, so the calls land
  // at varying points of the loop.
  for (int i = 0; i < 60; ++i) {
    switch (i % 3) {
      case 0:
        framer->setEnabled(i % 2 == 0);
        break;
      case 1:
        configure(i % 2 == 0 ? R"({"frameWidth": 0.3164, "frameHeight": 1.0, "input": "2", "smooth": true})"
                             : R"({"frameWidth": 0.5, "frameHeight": 0.8, "input": "3", "follow": true})");
        break;
      default:
        tracker->announce({ComponentState::RUNNING, ""});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
  }
  done.store(true);
  operatorSide.join();
  // The last switch in the loop above, at i = 57, turned the framer off. It is enabled again so
  // that the uninstall below meets an enabled framer.
  framer->setEnabled(true);
  EXPECT_FALSE(framerLines(1).empty());
  device->uninstallComponent(BaseKind::VMIX_FRAMER);  // before the clock and the thread it names go
  critical.close();
}

}  // namespace
}  // namespace tavo::components
