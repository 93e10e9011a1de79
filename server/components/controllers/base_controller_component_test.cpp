#include "components/controllers/base_controller_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "components/controllers/http/canon/canon_controller_settings.h"
#include "components/controllers/visca/vendor_visca_controller_component.h"
#include "components/device_core.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_recorder.h"
#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// One controller the fake kind built: the host it was built for, its camera and the set-up the test ends.
struct Built {
  std::string host;
  std::shared_ptr<ptz::testing::SettablePTZState> state;
  std::shared_ptr<ptz::testing::RecordingPTZController> controller;
  std::shared_ptr<runtime::SinkPtr<std::monostate>> setUp = std::make_shared<runtime::SinkPtr<std::monostate>>();

  void complete() const { (*setUp)->complete(); }
  void fail(const std::string& message) const { (*setUp)->error(std::make_exception_ptr(std::runtime_error(message))); }
};

// A camera family of its own for the shared life cycle: its builds run when the test runs the worker, and each
// set-up waits until the test ends it.
class FakeKindComponent final
    : public RecordControllerComponent<BaseControllerComponent, CanonControllerSettingsRecord> {
 public:
  FakeKindComponent(runtime::Executor& worker, runtime::VirtualTimeScheduler& timer)
      : RecordControllerComponent(worker), timer_(timer) {}

  ComponentId getId() const override { return ComponentId::CONTROLLER_CANON; }

  std::vector<Built> built() const {
    std::lock_guard lock(mutex_);
    return built_;
  }
  Built last() const { return built().back(); }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override {
    Built next;
    next.host = current()->record().host().value_or("");
    next.state = std::make_shared<ptz::testing::SettablePTZState>(timer_.clock(), timer_);
    next.state->setConnectionState(ptz::ConnectionState::CONNECTING);
    next.controller = std::make_shared<ptz::testing::RecordingPTZController>(next.state);
    std::lock_guard lock(mutex_);
    built_.push_back(next);
    return next.controller;
  }
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>&) override {
    auto held = last().setUp;
    return ptz::Completion([held](const runtime::SinkPtr<std::monostate>& sink) { *held = sink; });
  }

 private:
  runtime::VirtualTimeScheduler& timer_;
  mutable std::mutex mutex_;
  std::vector<Built> built_;
};

// The fake kind installed on a device, its enable work on a virtual-time worker, and every announcement of the
// component recorded.
class BaseControllerComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.factory.registerComponent(ComponentId::CONTROLLER_CANON,
                                    [this] { return std::make_shared<FakeKindComponent>(worker, worker); });
    device = Device::create(2, "Stage", std::nullopt, bench.registry);
    bench.registry.registerComponentDependencyListener(2, announcements);
    device->installNewDeviceComponent(ComponentId::CONTROLLER_CANON, bench.factory);
    component = device->getComponent<FakeKindComponent>(BaseKind::CONTROLLER);
    announcements->take();
  }
  void TearDown() override { device->close(); }

  void configure(const std::string& host) {
    component->setSettings(CanonControllerSettingsRecord::of(CanonControllerSettings(host, std::nullopt)));
  }
  // Enabled, built and set up.
  Built running() {
    component->setEnabled(true);
    worker.runDue();
    auto built = component->last();
    built.complete();
    worker.runDue();
    return built;
  }
  // A new host, which enables anew (LOADING meanwhile) with a controller built for it, set up.
  Built reconfigured(const std::string& host) {
    configure(host);
    EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "Connecting..."}));
    worker.runDue();
    auto built = component->last();
    EXPECT_EQ(built.host, host);
    built.complete();
    worker.runDue();
    EXPECT_EQ(component->getController(), built.controller);
    return built;
  }
  ComponentFeedback feedback() const { return component->getFeedback(); }

  devices::testing::LogCapture log;
  devices::testing::DeviceTestBench bench;
  runtime::VirtualTimeScheduler worker;
  std::shared_ptr<devices::testing::FeedbackRecorder> announcements =
      std::make_shared<devices::testing::FeedbackRecorder>(ComponentId::CONTROLLER_CANON);
  std::shared_ptr<Device> device;
  std::shared_ptr<FakeKindComponent> component;
};

TEST_F(BaseControllerComponentTest, EnablingBuildsOnTheWorkerAndShowsLoadingUntilTheSetUpEnds) {
  component->setEnabled(true);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "Connecting..."}));
  EXPECT_EQ(component->getController(), nullptr);  // nothing built on the caller's thread
  EXPECT_FALSE(component->isEnabled());

  worker.runDue();
  auto built = component->last();
  EXPECT_EQ(component->getController(), built.controller);  // reachable before its set-up has ended
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "Connecting..."}));

  built.complete();
  worker.runDue();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));  // CONNECTING counts as running
  EXPECT_THAT(announcements->take(), ElementsAre("LOADING: Connecting...", "RUNNING"));
  EXPECT_TRUE(log.contains("Controller component enabled"));

  // Enabling again changes nothing; disabling closes the camera.
  component->setEnabled(true);
  worker.runDue();
  EXPECT_EQ(component->built().size(), 1u);
  EXPECT_THAT(announcements->take(), IsEmpty());
  component->setEnabled(false);
  EXPECT_TRUE(built.controller->isClosed());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_THAT(announcements->take(), ElementsAre("OFF"));
  component->setEnabled(false);
  EXPECT_THAT(announcements->take(), IsEmpty());
}

TEST_F(BaseControllerComponentTest, AFailedSetUpSaysWhyWithItsControllerClosed) {
  component->setEnabled(true);
  worker.runDue();
  auto built = component->last();
  built.fail("camera refused");
  worker.runDue();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Could not connect to the camera: camera refused"}));
  EXPECT_FALSE(component->isEnabled());
  EXPECT_TRUE(built.controller->isClosed());
  EXPECT_TRUE(log.contains("Failed to enable controller component on device Device{id=2"));
  EXPECT_TRUE(log.contains("camera refused"));
  EXPECT_THAT(announcements->take(),
              ElementsAre("LOADING: Connecting...", "ERROR: Could not connect to the camera: camera refused"));
}

TEST_F(BaseControllerComponentTest, TheFeedbackFollowsOnlyChangesOfTheConnection) {
  auto built = running();
  announcements->take();
  auto publish = [&](ptz::ConnectionState state) {
    built.state->setConnectionState(state);
    built.state->publish(geometry::PTZPosition(0, 0, 1));
  };
  publish(ptz::ConnectionState::CONNECTING);  // unchanged: a position update only
  EXPECT_THAT(announcements->take(), IsEmpty());
  publish(ptz::ConnectionState::CONNECTED);
  publish(ptz::ConnectionState::CONNECTED);
  publish(ptz::ConnectionState::DISCONNECTED);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Disconnected"}));
  publish(ptz::ConnectionState::DISCONNECTED);
  publish(ptz::ConnectionState::CONNECTED);
  EXPECT_THAT(announcements->take(), ElementsAre("RUNNING", "ERROR: Disconnected", "RUNNING"));

  // A closed controller's state is no longer followed.
  component->setEnabled(false);
  announcements->take();
  publish(ptz::ConnectionState::DISCONNECTED);
  EXPECT_THAT(announcements->take(), IsEmpty());
}

TEST_F(BaseControllerComponentTest, ASettingsChangeRebuildsOnlyARunningController) {
  configure("first");
  EXPECT_TRUE(component->built().empty());  // disabled: only stored

  auto first = running();
  EXPECT_EQ(first.host, "first");
  announcements->take();
  auto second = reconfigured("second");
  EXPECT_TRUE(first.controller->isClosed());
  auto seen = announcements->take();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "LOADING: Connecting...");
  EXPECT_EQ(seen.back(), "RUNNING");

  // A home equal to the stored one neither changes the record nor rebuilds.
  second.state->setPosition(geometry::PTZPosition(0.1, 0.2, 1.0));
  component->updateHomePosition();
  worker.runDue();
  auto third = component->last();
  EXPECT_NE(third.controller, second.controller);
  third.complete();
  worker.runDue();
  EXPECT_EQ(dynamic_cast<const CanonControllerSettingsRecord&>(*component->getSettings()).record().home(),
            geometry::PTZPosition(0.1, 0.2, 1.0));
  third.state->setPosition(geometry::PTZPosition(0.1, 0.2, 1.0));
  component->updateHomePosition();
  worker.runDue();
  EXPECT_EQ(component->built().size(), 3u);
  EXPECT_FALSE(third.controller->isClosed());
}

// A component whose enable failed shows why until a settings change, which may be the mend (a host that now
// resolves): that change enables it again, as it rebuilds a running one. Disabled, a change is only stored.
TEST_F(BaseControllerComponentTest, ASettingsChangeRetriesAFailedEnable) {
  configure("first.invalid");
  component->setEnabled(true);
  worker.runDue();
  component->last().fail("The host first.invalid cannot be found");
  worker.runDue();
  ASSERT_EQ(feedback().state, ComponentState::ERROR);

  reconfigured("127.0.0.2");
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  component->setEnabled(false);
  configure("third");
  worker.runDue();
  EXPECT_EQ(component->built().size(), 2u);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
}

// Requests that cross an enable under way: none may leave two live controllers, a live controller on a
// disabled component, or a component that cannot be enabled again.
TEST_F(BaseControllerComponentTest, OverlappingRequestsEndWithOneControllerOrNone) {
  // Disabled before the worker built anything: what it builds is closed at once.
  component->setEnabled(true);
  component->setEnabled(false);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  worker.runDue();
  ASSERT_EQ(component->built().size(), 1u);
  EXPECT_TRUE(component->last().controller->isClosed());
  EXPECT_FALSE(component->isEnabled());

  // Two enables before the build: one controller.
  component->setEnabled(true);
  component->setEnabled(true);
  worker.runDue();
  EXPECT_EQ(component->built().size(), 2u);
  component->last().complete();
  worker.runDue();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  component->setEnabled(false);

  // Disabled while setting up: the late set-up changes nothing, and the component can be enabled again.
  component->setEnabled(true);
  worker.runDue();
  auto abandoned = component->last();
  component->setEnabled(false);
  EXPECT_TRUE(abandoned.controller->isClosed());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  abandoned.complete();
  worker.runDue();
  EXPECT_FALSE(component->isEnabled());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  auto again = running();
  EXPECT_NE(again.controller, abandoned.controller);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  // New settings while setting up: the superseded set-up's outcome touches neither the new controller nor the
  // loading state of its enable.
  component->setEnabled(false);
  component->setEnabled(true);
  worker.runDue();
  auto superseded = component->last();
  configure("newer");
  worker.runDue();
  auto current = component->last();
  EXPECT_EQ(current.host, "newer");
  EXPECT_TRUE(superseded.controller->isClosed());
  superseded.fail("late failure");
  worker.runDue();
  EXPECT_FALSE(current.controller->isClosed());
  EXPECT_EQ(component->getController(), current.controller);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::LOADING, "Connecting..."}));
  current.complete();
  worker.runDue();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  // Uninstalled while setting up: nothing stays open.
  configure("last");
  worker.runDue();
  auto uninstalled = component->last();
  device->uninstallComponent(BaseKind::CONTROLLER);
  EXPECT_TRUE(uninstalled.controller->isClosed());
  EXPECT_TRUE(current.controller->isClosed());
  uninstalled.complete();
  worker.runDue();
  EXPECT_FALSE(component->isEnabled());
  for (const auto& built : component->built()) EXPECT_TRUE(built.controller->isClosed()) << built.host;
}

}  // namespace
}  // namespace tavo::components
