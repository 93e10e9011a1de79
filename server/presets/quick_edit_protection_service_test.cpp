/*
 * Drives a QuickEditProtectionService through leases, releases, expiry and programme changes, and
 * checks the role's enabled state, the notifications pushed and the leases left. Time is virtual,
 * so expiries and queued re-evaluations run when a test advances the clock or calls runDue. The
 * fixture provides one device on switcher input CAM1 with its automatic-cutting role enabled,
 * while automatic cutting itself starts as not running. A test that expects notifications sets
 * autoCut_.running first, and pushed() drains the recorder, so a check sees just what came since
 * the previous one.
 */
#include "presets/quick_edit_protection_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>
#include <stdexcept>

#include "devices/component_roles.h"
#include "devices/testing/device_test_bench.h"
#include "live/testing/recording_gui_update_service.h"
#include "presets/testing/fake_preset_collaborators.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::presets {
namespace {

using devices::BaseKind;
using devices::ComponentId;
using devices::testing::FakeComponent;
using devices::testing::FakeSettings;
using live::GUIUpdate;
using live::GUIUpdateType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FakeAutoCutRole final : public FakeComponent, public devices::AutoCutComponent {
 public:
  using FakeComponent::FakeComponent;
  devices::ComponentFeedback getRoleFeedback() const override { return {}; }
};

// Reports whatever the test stores in `running`; start() and stop() do nothing, so calling them
// does not change the answer.
class SwitchableAutoCut final : public autocut::AutoCutService {
 public:
  std::atomic<bool> running{false};
  void start() override {}
  bool isRunning() const override { return running.load(); }
  void stop() override {}
  void clearHistory() override {}
};

// Refuses every task, as a scheduler that has shut down does.
class RefusingScheduler final : public runtime::VirtualTimeScheduler {
 public:
  std::shared_ptr<runtime::TaskHandle> schedule(std::function<void()>, std::chrono::nanoseconds) override {
    throw std::runtime_error("Scheduler is shut down");
  }
  void execute(std::function<void()>) override { throw std::runtime_error("Scheduler is shut down"); }
};

class QuickEditProtectionTest : public ::testing::Test {
 protected:
  QuickEditProtectionTest() {
    // The factory has to know the component and its settings reader before
    // installNewDeviceComponent below asks for them.
    bench_.factory.registerComponent(ComponentId::AUTO_CUT_STAGE,
                                     [log = bench_.log]() -> std::shared_ptr<devices::Component> {
                                       return std::make_shared<FakeAutoCutRole>(ComponentId::AUTO_CUT_STAGE, log);
                                     });
    bench_.factory.registerSettingsReader(ComponentId::AUTO_CUT_STAGE,
                                          FakeSettings::reader(ComponentId::AUTO_CUT_STAGE));
    device_ = bench_.registry.createDevice();
    device_->setName("Stage left");
    device_->setSwitcherInput("CAM1");
    device_->installNewDeviceComponent(ComponentId::AUTO_CUT_STAGE, bench_.factory);
    role_ = device_->getComponent<FakeAutoCutRole>(BaseKind::AUTO_CUT);
    role_->setEnabled(true);
    // service_ is already constructed when this body runs, so its listener hears this change and
    // queues a re-evaluation. Running it here empties the queue; otherwise the pending count in
    // the programme test would start one too high. An empty programme means connected with nothing
    // live, so the device starts off programme.
    switcher_.connect({});
    time_.runDue();
  }

  std::vector<GUIUpdate> pushed() { return gui_.take(); }
  GUIUpdate notification(GUIUpdateType type) {
    auto update = GUIUpdate::forDevice(type, device_->getId());
    update.message = "Stage left";
    return update;
  }

  runtime::VirtualTimeScheduler time_;
  devices::testing::DeviceTestBench bench_;
  live::testing::RecordingGUIUpdateService gui_;
  testing::FakeLiveSwitcher switcher_;
  SwitchableAutoCut autoCut_;
  std::shared_ptr<devices::Device> device_;
  std::shared_ptr<FakeAutoCutRole> role_;
  // Declared last because it keeps references to the members above: it is built after them and
  // destroyed before them.
  QuickEditProtectionService service_{{bench_.registry, switcher_, autoCut_, gui_, time_}};
};

TEST_F(QuickEditProtectionTest, LeasesSwitchTheRoleOffUntilTheLastEnds) {
  autoCut_.running = true;
  auto first = service_.acquire(device_->getId());
  EXPECT_FALSE(role_->isEnabled());
  EXPECT_THAT(pushed(), ElementsAre(notification(GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED)));
  auto second = service_.acquire(device_->getId());
  EXPECT_NE(first, second);
  EXPECT_THAT(pushed(), IsEmpty());

  // The second lease still holds the device, so ending the first neither restores the role nor
  // announces an end.
  service_.release(first);
  EXPECT_FALSE(role_->isEnabled());
  EXPECT_THAT(pushed(), IsEmpty());
  service_.release(second);
  EXPECT_TRUE(role_->isEnabled());
  EXPECT_FALSE(service_.isProtected(device_->getId()));
  auto ended = pushed();
  ASSERT_THAT(ended, ElementsAre(notification(GUIUpdateType::QUICK_EDIT_PROTECTION_ENDED)));
  EXPECT_EQ(ended[0].message, "Stage left");

  // Ending it again, or a lease never handed out, changes nothing.
  service_.release(second);
  service_.release(boost::uuids::random_generator()());
  EXPECT_THAT(pushed(), IsEmpty());
  EXPECT_TRUE(role_->isEnabled());
}

TEST_F(QuickEditProtectionTest, ALeaseExpiresAfterTenSeconds) {
  service_.acquire(device_->getId());
  // 9999 ms is one millisecond short of kLeaseLife, so the lease must still hold; the next step
  // reaches exactly 10000 ms and the expiry runs.
  time_.advanceBy(std::chrono::milliseconds(9999));
  EXPECT_FALSE(role_->isEnabled());
  time_.advanceBy(std::chrono::milliseconds(1));
  EXPECT_TRUE(role_->isEnabled());
  EXPECT_EQ(service_.leaseCount(), 0u);
  // Automatic cutting did not run, so nothing was announced.
  EXPECT_THAT(pushed(), IsEmpty());
}

TEST_F(QuickEditProtectionTest, TheStartIsAnnouncedByTheFirstLeaseWhileAutomaticCuttingRuns) {
  service_.acquire(device_->getId());
  EXPECT_THAT(pushed(), IsEmpty());
  // The first lease came while automatic cutting was idle and stayed silent. The start is still
  // owed, so the second lease announces it, and the third finds it already announced.
  autoCut_.running = true;
  service_.acquire(device_->getId());
  EXPECT_THAT(pushed(), ElementsAre(notification(GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED)));
  service_.acquire(device_->getId());
  EXPECT_THAT(pushed(), IsEmpty());
}

TEST_F(QuickEditProtectionTest, ProgrammeRestoresTheRoleAndLeavingItSuspendsAgain) {
  auto lease = service_.acquire(device_->getId());
  switcher_.connect({"CAM1"});
  switcher_.connect({"CAM1"});
  switcher_.connect({"CAM1"});
  EXPECT_FALSE(role_->isEnabled());     // the re-evaluation is queued, not run on the switcher's thread
  EXPECT_EQ(time_.pendingCount(), 2u);  // the lease's expiry and one re-evaluation for the burst
  time_.runDue();
  EXPECT_TRUE(role_->isEnabled());
  // Going on programme gives the role back but ends no lease. The device stays protected, which is
  // why the cut to CAM2 below can switch the role off again.
  EXPECT_TRUE(service_.isProtected(device_->getId()));

  switcher_.connect({"CAM2"});
  time_.runDue();
  EXPECT_FALSE(role_->isEnabled());
  // Releasing re-evaluates before it returns, so unlike a switcher change it needs no runDue()
  // before the check.
  service_.release(lease);
  EXPECT_TRUE(role_->isEnabled());
}

TEST_F(QuickEditProtectionTest, ARoleTheOperatorSwitchedOffStaysOff) {
  // The role is already off when the lease begins, so there is nothing to give back when it ends.
  role_->setEnabled(false);
  auto lease = service_.acquire(device_->getId());
  service_.release(lease);
  EXPECT_FALSE(role_->isEnabled());

  // A device without an automatic-cutting component can be leased too: the start and the end are
  // each announced once although there is no role to switch.
  auto bare = bench_.registry.createDevice();
  autoCut_.running = true;
  auto bareLease = service_.acquire(bare->getId());
  EXPECT_EQ(pushed().size(), 1u);
  service_.release(bareLease);
  EXPECT_EQ(pushed().size(), 1u);
}

TEST_F(QuickEditProtectionTest, RefusalsLeaveNothingBehind) {
  EXPECT_THROW(
      {
        try {
          service_.acquire(device_->getId() + 100);
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "Device not found");
          // Rethrown so that the outer EXPECT_THROW still sees the exception type once the message
          // has been checked.
          throw;
        }
      },
      std::invalid_argument);

  RefusingScheduler refusing;
  QuickEditProtectionService stopped({bench_.registry, switcher_, autoCut_, gui_, refusing});
  // The lease cannot be given an expiry, so acquire must undo it: no lease, no protection, and the
  // role enabled as it was before the call.
  EXPECT_THROW(stopped.acquire(device_->getId()), std::runtime_error);
  EXPECT_TRUE(role_->isEnabled());
  EXPECT_FALSE(stopped.isProtected(device_->getId()));
  EXPECT_EQ(stopped.leaseCount(), 0u);
  // A refused re-evaluation is dropped, so the next change asks again.
  EXPECT_NO_THROW(stopped.scheduleLiveStateReevaluation());
  EXPECT_NO_THROW(stopped.scheduleLiveStateReevaluation());
}

}  // namespace
}  // namespace tavo::presets
