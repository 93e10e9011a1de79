/*
 * Checks which shot kinds survive in the effective configuration, using a real registry and
 * switcher bridge over fake roles, devices and an in-memory project. The fixture registers one
 * role per kind; the table then switches roles and stored flags on and off and compares the result
 * with the expected flags. Each case also confirms that reading the effective configuration leaves
 * the stored one as it was.
 */
#include "autocut/service/auto_cut_config_service.h"

#include <gtest/gtest.h>

#include "autocut/statemachine/random_source.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "autocut/testing/held_switcher_service.h"
#include "core/simulated_stopwatch.h"
#include "live/testing/recording_gui_update_service.h"

namespace tavo::autocut {
namespace {

using testing::FakeAudienceRole;
using testing::FakePresentationRole;
using testing::FakeSpeakerRole;
using testing::FakeStageRole;

// The active project's settings in memory.
class MemoryProject final : public AutoCutProject {
 public:
  // Empty until the first store, which is how the service sees a project without settings.
  std::optional<db::AutoCutDBO> settings;
  std::optional<std::int64_t> activeProjectId() const override { return 1; }
  std::optional<db::AutoCutDBO> readAutoCut() override { return settings; }
  // Keeps the last record, so a following read goes through the conversion to the record and back.
  bool storeAutoCut(const db::AutoCutDBO& stored) override {
    settings = stored;
    return true;
  }
};

// One role of each kind, each on a device of its own: the stage camera's device has no switcher input (a stage
// shot needs none to be offered), the others have one.
class AutoCutConfigServiceTest : public ::testing::Test {
 protected:
  // The roles are members declared earlier and so exist by now. They are registered once and
  // shared with the registry, which lets a test change their flags afterwards without registering
  // again.
  AutoCutConfigServiceTest() {
    // The device ids match those given to the roles below; a role whose id has no device here
    // would have no input to offer.
    devices_.add(1, "Stage", std::nullopt);
    devices_.add(2, "Slides", "2");
    devices_.add(3, "Lectern", "3");
    devices_.add(4, "Hall", "4");
    for (const std::shared_ptr<AutoCutRole>& role :
         std::initializer_list<std::shared_ptr<AutoCutRole>>{stage_, presentation_, speaker_, audience_}) {
      registry_.registerRole(role);
    }
  }

  std::shared_ptr<FakeStageRole> stage_ = std::make_shared<FakeStageRole>("Stage", 1);
  std::shared_ptr<FakePresentationRole> presentation_ = std::make_shared<FakePresentationRole>("Slides", 2);
  std::shared_ptr<FakeSpeakerRole> speaker_ = std::make_shared<FakeSpeakerRole>("Lectern", 3);
  std::shared_ptr<FakeAudienceRole> audience_ = std::make_shared<FakeAudienceRole>("Hall", 4);

  // Members are built in the order of declaration, and the registry, the bridge and the service
  // are given references to the ones above them. The service comes last, so it is also destroyed
  // first.
  testing::FakeDeviceManager devices_;
  testing::FakePresetFilter presetFilter_;
  core::SimulatedStopwatch clock_;
  DeviceSeededRandomSource random_{7};
  testing::HeldSwitcherService switcher_{devices_};
  AutoCutDeviceRegistry registry_{presetFilter_, clock_};
  AutoCutSwitcherService bridge_{{registry_, switcher_, devices_, random_}};
  MemoryProject project_;
  live::testing::RecordingGUIUpdateService gui_;
  AutoCutConfigService service_{{registry_, bridge_, project_, gui_}};
};

TEST_F(AutoCutConfigServiceTest, TheEffectiveConfigurationKeepsTheShotKindsThatADeviceOffers) {
  struct Flags {
    bool stage, presentation, pip, speaker, audience;
  };
  // One row of the table: stored flags and role flags go in, expected flags come out. Where a kind
  // is stored on but not offered, or offered but stored off, the expected flag is off.
  struct Case {
    const char* why;
    Flags stored;
    Flags roles;  // which roles are enabled; pip: whether the speaker camera has a picture-in-picture input
    Flags expected;
  };
  // Shared rows for the cases in which all five flags agree.
  const Flags all{true, true, true, true, true};
  const Flags none{false, false, false, false, false};
  const Case cases[] = {
      {"every kind stored and offered", all, all, all},
      {"no role enabled offers nothing", all, none, none},
      {"a kind stored off stays off although it is offered", none, all, none},
      {"a stage role needs no switcher input",
       all,
       {true, false, false, false, false},
       {true, false, false, false, false}},
      {"a speaker camera without a picture-in-picture input offers speaker shots only",
       all,
       {false, false, false, true, false},
       {false, false, false, true, false}},
      {"the picture-in-picture input of a disabled speaker camera offers nothing",
       all,
       {false, false, true, false, false},
       none},
      {"each flag on its own", {true, false, true, false, true}, all, {true, false, true, false, true}},
      {"presentation and audience", all, {false, true, false, false, true}, {false, true, false, false, true}},
  };
  // The base for all cases. withEnabled() replaces its five shot kind flags per case; the other
  // values are there to show that they pass through unchanged.
  const AutoCutConfig stored{AutoCutStyle::GAMER,
                             true,
                             true,
                             true,
                             true,
                             true,
                             true,
                             true,
                             500,
                             3.0,
                             AutoCutStageSchedulingPolicy::ON_DEMAND,
                             true,
                             false};
  // The cases share one fixture, so each sets all the role flags and saves its own configuration;
  // none depends on what the case before left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stage_->enabled = c.roles.stage;
    presentation_->enabled = c.roles.presentation;
    speaker_->enabled = c.roles.speaker;
    // Set independently of the speaker role's enabled flag, so that a disabled camera with a
    // picture-in-picture input can be tested: it must offer neither kind.
    speaker_->pip = c.roles.pip;
    audience_->enabled = c.roles.audience;
    const auto config =
        stored.withEnabled(c.stored.stage, c.stored.presentation, c.stored.pip, c.stored.speaker, c.stored.audience);
    // saveConfig() rather than setConfig(), which would push a browser update and break the last
    // expectation of the test.
    service_.saveConfig(config);

    const auto effective = service_.getConfigWithAvailableStates();
    // The other eight components are the stored ones, and nothing is written back.
    EXPECT_EQ(effective, config.withEnabled(c.expected.stage, c.expected.presentation, c.expected.pip,
                                            c.expected.speaker, c.expected.audience));
    // Fails if the masked flags were stored, and also if a field got lost on the way into the
    // record and back.
    EXPECT_EQ(service_.getConfig(), config);
  }
  // Neither saving nor reading may notify the browser; that is left to setConfig().
  EXPECT_TRUE(gui_.updates().empty());
}

}  // namespace
}  // namespace tavo::autocut
