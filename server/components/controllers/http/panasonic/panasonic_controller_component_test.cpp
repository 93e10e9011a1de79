/*
 * Checks how Panasonic settings read from JSON, with their defaults and limits, and that an
 * enabled component reaches a fake camera. The settings test runs without the fixture; the
 * component test uses its thread pools and so waits for results with a time limit.
 */
#include "components/controllers/http/panasonic/panasonic_controller_component.h"

#include <gtest/gtest.h>

#include "components/controllers/http/testing/http_controller_fixture.h"
#include "testing/eventually.h"
#include "testing/fake_panasonic_camera.h"

namespace tavo::components {
namespace {

using namespace std::chrono_literals;

using PanasonicControllerComponentTest = testing::HttpControllerFixture;

TEST(PanasonicControllerSettingsTest, DefaultsAndClamps) {
  struct Case {
    nlohmann::ordered_json json;
    bool focusAfter;
    std::int32_t updateTime;
    double returnSpeed;
  };
  // A missing speed gives 1.0; 0 is raised to 0.01 and 2.5 lowered to 1.0, while 0.3 lies between
  // and stays. A period of 0 gives 40, and 100 stays.
  const Case cases[] = {
      {{{"host", "cam"}}, false, 40, 1.0},
      {{{"returnToHomeSpeed", 0}}, false, 40, 0.01},
      {{{"returnToHomeSpeed", 2.5}, {"updateTimeMillis", 0}}, false, 40, 1.0},
      {{{"returnToHomeSpeed", 0.3}, {"updateTimeMillis", 100}, {"focusAfterPositionChange", true}}, true, 100, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.dump());
    auto read = PanasonicControllerSettingsRecord::fromJson(c.json);
    EXPECT_EQ(read->record().focusAfterPositionChange(), c.focusAfter);
    EXPECT_EQ(read->record().updateTimeMillis(), c.updateTime);
    EXPECT_EQ(read->record().returnToHomeSpeed(), c.returnSpeed);
    // withHome runs the constructor again, so a corrected value must pass through it a second time
    // unchanged: 0.01 stays 0.01.
    auto moved = read->record().withHome(geometry::PTZPosition(0.1, 0.2, 1.0));
    EXPECT_EQ(moved.returnToHomeSpeed(), c.returnSpeed);
    EXPECT_EQ(moved.updateTimeMillis(), c.updateTime);
  }
  EXPECT_EQ(PanasonicControllerComponent::defaults()->toString(),
            "PanasonicControllerSettings[host=, home=null, focusAfterPositionChange=false, updateTimeMillis=40, "
            "returnToHomeSpeed=1.0]");
}

TEST_F(PanasonicControllerComponentTest, APanasonicComponentSetsUpItsCamera) {
  tavo::testing::FakePanasonicCamera camera;
  auto component = std::make_shared<PanasonicControllerComponent>(services);
  component->setSettings(PanasonicControllerSettingsRecord::of(
      PanasonicControllerSettings(camera.host(), std::nullopt, false, 40, std::nullopt)));
  component->setEnabled(true);
  // An assert, since the lines below call through getController and need a controller there.
  ASSERT_TRUE(tavo::testing::eventually([&] { return component->isEnabled(); }, 5s));
  // Waited for separately, as the model name may arrive after the component counts as enabled.
  EXPECT_TRUE(tavo::testing::eventually(
      [&] { return component->getController()->getState()->getModelName() == "AW_UE150"; }, 5s))
      << component->getController()->getState()->getModelName().value_or("none");
  component->setEnabled(false);
  // Checked without a wait: the controller must be gone by the time setEnabled(false) returns.
  EXPECT_FALSE(component->getController());
}

}  // namespace
}  // namespace tavo::components
