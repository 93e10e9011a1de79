/*
 * Runs the cut block over a table of device situations, from no controller at all to an automatic
 * preset under different directors. Each row builds its own device on a shared bench and preset
 * service and compares one answer.
 */
#include "rest/switcher/preset_cut_block.h"

#include <gtest/gtest.h>

#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "presets/testing/fake_preset_service.h"
#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::rest {
namespace {

using devices::ComponentId;
using devices::testing::FakeAutoMoveDirector;
using devices::testing::FakeControllerComponent;
using devices::testing::FakeHeadTrackingDirector;
using devices::testing::registerFakeKind;

TEST(PresetCutBlockTest, OnlyACameraStillMovingToItsPresetBlocks) {
  devices::testing::DeviceTestBench bench;
  registerFakeKind<FakeControllerComponent>(bench.factory, bench.log, ComponentId::CONTROLLER_SIMULATED_CROP);
  registerFakeKind<FakeAutoMoveDirector>(bench.factory, bench.log, ComponentId::DIRECTOR_AUTO_MOVE);
  registerFakeKind<FakeHeadTrackingDirector>(bench.factory, bench.log, ComponentId::DIRECTOR_HEAD_TRACKING);
  presets::testing::FakePresetService presets;
  PresetCutBlock cutBlock(presets);
  const db::PresetCommand away = db::MoveCameraToPositionPresetCommand{1, 0.5, 0.0, 1.0};

  struct Case {
    const char* name;
    // `holds` gives the device an active preset and `arrived` marks that preset's command as
    // applied; without `holds`, `arrived` and `automatic` have no effect.
    bool controller, moving, holds, arrived, automatic;
    std::optional<ComponentId> director;
    bool blocked;
  };
  // The first four rows each fail a later check than the one before, so none blocks. The last four
  // pass them all and vary only who started the preset and which director is installed.
  const std::vector<Case> cases = {
      {"no controller", false, false, true, false, false, std::nullopt, false},
      {"camera at rest", true, false, true, false, false, std::nullopt, false},
      {"no active preset", true, true, false, false, false, std::nullopt, false},
      {"preset reached", true, true, true, true, false, std::nullopt, false},
      {"operator's preset", true, true, true, false, false, ComponentId::DIRECTOR_AUTO_MOVE, true},
      {"automatic, automatic-move director", true, true, true, false, true, ComponentId::DIRECTOR_AUTO_MOVE, false},
      {"automatic, other director", true, true, true, false, true, ComponentId::DIRECTOR_HEAD_TRACKING, true},
      {"automatic, no director", true, true, true, false, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Presets held for earlier rows are not released, so each row needs a device of its own.
    auto device = bench.registry.createDevice();
    if (c.controller) {
      device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
      auto camera = std::make_shared<ptz::testing::RecordingPTZController>();
      device->getComponent<FakeControllerComponent>(devices::BaseKind::CONTROLLER)->setController(camera);
      // The started move is what makes the controller busy; without it the camera counts as at
      // rest.
      if (c.moving) (void)camera->moveToPosition(0.5, 0.0, 1.0, -1);
    }
    if (c.director) device->installNewDeviceComponent(*c.director, bench.factory);
    if (c.holds) {
      auto active = presets.hold(device->getId(), 7, c.automatic);
      active->setApplied(away, c.arrived);
    }
    EXPECT_EQ(cutBlock.blocksCut(*device), c.blocked) << c.name;
  }
}

}  // namespace
}  // namespace tavo::rest
