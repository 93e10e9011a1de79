/*
 * Checks the audience, stage and presentation roles against a real role registry, with a fake
 * device manager and a recording service around them. Tests install a role on a device, switch it,
 * and then read its feedback, the registry's contents and the count of change notices. For the
 * presentation role, a fake analyser on the same device publishes results that should come out as
 * recorded events. Settings are checked both as read from JSON and as written back.
 */
#include "components/autocut/simple_auto_cut_components.h"

#include <gtest/gtest.h>

#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "components/autocut/recording_auto_cut.h"
#include "components/device_core.h"
#include "core/json_reader.h"
#include "devices/testing/fake_component.h"
#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

using devices::PresentationAnalysisState;
using devices::PresentationAnalyzerRole;
namespace {

// A presentation analyser whose states and cut state the test publishes.
class FakePresentationAnalyzer final : public devices::testing::FakeComponent, public PresentationAnalyzerRole {
 public:
  // Published states and the cut state are independent: publishing does not alter cutState, so a
  // test can tell a forwarded result from a direct query.
  explicit FakePresentationAnalyzer(std::shared_ptr<devices::testing::EventLog> log)
      : FakeComponent(ComponentId::PRESENTATION_ANALYZER, std::move(log)) {}
  runtime::Broadcaster<PresentationAnalysisState> updates;
  detection::VideoCutState cutState = detection::VideoCutState::NONE;
  runtime::Stream<PresentationAnalysisState> getUpdates() const override { return updates.stream(); }
  detection::VideoCutState getCutState() const override { return cutState; }
};

class SimpleAutoCutComponentsTest : public ::testing::Test {
 protected:
  // The input is the device's switcher input, where nullopt means that none is set. The role
  // starts disabled, and installing it already sends one change notice.
  template <typename Role>
  std::shared_ptr<Role> install(std::int64_t id, std::optional<std::string> input) {
    auto role = std::make_shared<Role>(AutoCutRoleServices{autoCut_, registry_, timer_.clock()});
    devices_.add(id, "Device " + std::to_string(id), std::move(input), role);
    return role;
  }

  // The registry is built from the filter and the clock, so both are declared before it. The
  // device manager comes after the services and is destroyed before them, while the objects its
  // roles refer to still exist.
  runtime::VirtualTimeScheduler timer_;
  autocut::testing::FakePresetFilter filter_;
  autocut::AutoCutDeviceRegistry registry_{filter_, timer_.clock()};
  RecordingAutoCut autoCut_;
  autocut::testing::FakeDeviceManager devices_;
  std::shared_ptr<devices::testing::EventLog> log_ = std::make_shared<devices::testing::EventLog>();
};

TEST_F(SimpleAutoCutComponentsTest, FeedbackFollowsTheSwitchAndTheRolesChecks) {
  // The inputs cover none, empty, blank and a real one. Only the presentation role checks its
  // input, and it treats a single space as undefined.
  auto audience = install<AudienceAutoCutComponent>(1, std::nullopt);
  auto stage = install<StageAutoCutComponent>(2, "");
  auto presentation = install<PresentationAutoCutComponent>(3, " ");
  auto ready = install<PresentationAutoCutComponent>(4, "4");
  const ComponentFeedback off{ComponentState::OFF, ""};
  const ComponentFeedback running{ComponentState::RUNNING, ""};
  for (const auto& role : std::vector<std::shared_ptr<Component>>{audience, stage, presentation, ready}) {
    // While disabled all four report OFF, even those whose input is missing, because the switch is
    // looked at before the role's own check.
    EXPECT_EQ(role->getFeedback(), off);
    role->setEnabled(true);
  }
  EXPECT_EQ(audience->getFeedback(), running);  // no input needed
  EXPECT_EQ(stage->getFeedback(), running);
  EXPECT_EQ(presentation->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Switcher input not defined"}));
  EXPECT_EQ(ready->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Missing presentation analyzer component"}));

  auto analyzer = std::make_shared<FakePresentationAnalyzer>(log_);
  devices_.getDevice(4)->installComponent(BaseKind::PRESENTATION_ANALYZER, analyzer);
  EXPECT_EQ(ready->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Presentation analyzer disabled"}));
  // The role is not told about this switch. Its feedback changes because the analyser's state is
  // read afresh on every query.
  analyzer->setEnabled(true);
  EXPECT_EQ(ready->getFeedback(), running);
  devices_.getDevice(4)->uninstallComponent(BaseKind::PRESENTATION_ANALYZER);
  EXPECT_EQ(ready->getFeedback(), (ComponentFeedback{ComponentState::WARN, "Missing presentation analyzer component"}));
}

TEST_F(SimpleAutoCutComponentsTest, InstallingAndSwitchingTellAutomaticCutting) {
  auto stage = install<StageAutoCutComponent>(2, "2");
  EXPECT_EQ(registry_.getComponents()->size(), 1u);
  EXPECT_EQ(registry_.getComponentOfType<autocut::StageAutoCutRole>(2), stage);
  // The count goes 1 for installing, stays at 1 for a switch to the value already set, then 2 for
  // enabling and 3 for uninstalling.
  EXPECT_EQ(autoCut_.componentChanges, 1);
  stage->setEnabled(false);  // unchanged
  EXPECT_EQ(autoCut_.componentChanges, 1);
  stage->setEnabled(true);
  EXPECT_EQ(autoCut_.componentChanges, 2);
  EXPECT_EQ(registry_.collectStageCams(), (std::vector<autocut::StageCam>{{2, autocut::StageCamState::STATIC}}));
  devices_.getDevice(2)->uninstallComponent(BaseKind::AUTO_CUT);
  EXPECT_TRUE(registry_.getComponents()->empty());
  EXPECT_EQ(autoCut_.componentChanges, 3);

  // A role on no device switches without telling anyone.
  StageAutoCutComponent loose({autoCut_, registry_, timer_.clock()});
  loose.setEnabled(true);
  EXPECT_EQ(autoCut_.componentChanges, 3);
}

TEST_F(SimpleAutoCutComponentsTest, SettingsKeepOverridesNormalised) {
  struct Case {
    const char* json;
    std::optional<autocut::ProgramTimeOverride> expected;
  };
  // Limits are brought into range: 0 becomes 1 and 500 becomes 300. With only a minimum of 5
  // given, the maximum comes out as 5 too, and a null or missing override stays absent.
  for (const auto& c :
       {Case{R"({"programTimeOverride": {"minProgramTimeSeconds": 0, "maxProgramTimeSeconds": 500}})",
             autocut::ProgramTimeOverride(1, 300)},
        Case{R"({"programTimeOverride": null})", std::nullopt}, Case{"{}", std::nullopt},
        Case{R"({"programTimeOverride": {"minProgramTimeSeconds": 5}})", autocut::ProgramTimeOverride(5, 5)}}) {
    SCOPED_TRACE(c.json);
    auto record = StageAutoCutComponentSettingsRecord::fromJson(core::readOrderedJson(c.json));
    EXPECT_EQ(record->record().programTimeOverride(), c.expected);
  }
  // An override built in code ends up with the same limits as one read from JSON, so the record
  // writes out 1 and 300 and never the 0 and 500 it was given.
  auto record = AudienceAutoCutComponentSettingsRecord::of(
      AudienceAutoCutComponentSettings(autocut::ProgramTimeOverride(0, 500)));
  // Compared as exact text, so the order of the fields matters as well as their values.
  EXPECT_EQ(record->toJson().dump(),
            R"({"programTimeOverride":{"minProgramTimeSeconds":1,"maxProgramTimeSeconds":300}})");
  EXPECT_EQ(record->toString(),
            "AudienceAutoCutComponentSettings[programTimeOverride=ProgramTimeOverride[minProgramTimeSeconds=1, "
            "maxProgramTimeSeconds=300]]");
  auto audience = install<AudienceAutoCutComponent>(1, "1");
  audience->setSettings(record);
  EXPECT_EQ(audience->programTimeOverride(), autocut::ProgramTimeOverride(1, 300));
}

TEST_F(SimpleAutoCutComponentsTest, APresentationRoleForwardsEveryResultWhileEnabled) {
  auto role = install<PresentationAutoCutComponent>(3, "3");
  auto analyzer = std::make_shared<FakePresentationAnalyzer>(log_);
  devices_.getDevice(3)->installComponent(BaseKind::PRESENTATION_ANALYZER, analyzer);
  // Set without publishing anything: the role passes this query straight to the analyser and keeps
  // no copy of the last result.
  analyzer->cutState = detection::VideoCutState::ANIMATION;
  EXPECT_EQ(role->analyzerCutState(), detection::VideoCutState::ANIMATION);

  const PresentationAnalysisState slide{detection::VideoCutState::CUT, std::nullopt};
  analyzer->updates.publish(slide);  // disabled: subscribed, silent
  EXPECT_TRUE(autoCut_.events.empty());
  // Enabling does not replay the result published before it, so the two that follow are the only
  // events.
  role->setEnabled(true);
  analyzer->updates.publish(slide);
  analyzer->updates.publish(slide);  // repeats are not suppressed
  ASSERT_EQ(autoCut_.events.size(), 2u);
  // The service stores events by their base type, so the cast also proves which kind of event was
  // sent.
  auto* event = dynamic_cast<const autocut::PresentationChangedEvent*>(autoCut_.events.front().get());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->deviceId(), 3);
  EXPECT_EQ(event->detection(), detection::VideoCutState::CUT);

  // The same analyser announced again keeps its one subscription.
  devices_.getDevice(3)->onComponentUpdated(*analyzer);
  analyzer->updates.publish(slide);
  EXPECT_EQ(autoCut_.events.size(), 3u);

  // Only the role leaves and the analyser stays on the device, so the subscriber count of zero
  // shows that the role cancelled its own subscription.
  devices_.getDevice(3)->uninstallComponent(BaseKind::AUTO_CUT);
  analyzer->updates.publish(slide);
  EXPECT_EQ(autoCut_.events.size(), 3u);
  EXPECT_EQ(analyzer->updates.subscriberCount(), 0u);
}

}  // namespace
}  // namespace tavo::components
