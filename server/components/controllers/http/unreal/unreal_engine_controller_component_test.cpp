#include "components/controllers/http/unreal/unreal_engine_controller_component.h"

#include <gtest/gtest.h>

#include "components/controllers/http/testing/http_controller_fixture.h"
#include "testing/eventually.h"
#include "testing/fake_unreal_engine.h"

namespace tavo::components {
namespace {

using namespace std::chrono_literals;

using UnrealEngineControllerComponentTest = testing::HttpControllerFixture;

TEST(UnrealEngineControllerSettingsTest, NoPortReadsAsTheEnginesDefault) {
  EXPECT_EQ(UnrealEngineControllerSettingsRecord::of({})->record().port(), 30010);
  EXPECT_EQ(UnrealEngineControllerSettingsRecord::fromJson(nlohmann::ordered_json::object())->record().port(), 30010);
  EXPECT_EQ(UnrealEngineControllerSettingsRecord::fromJson({{"port", 30020}})->toString(),
            "UnrealEngineControllerSettings[port=30020, home=null]");
}

TEST_F(UnrealEngineControllerComponentTest, AnUnrealEngineComponentDrivesTheSceneOnItsPortAndSendsItHomeWhenDisabled) {
  tavo::testing::FakeUnrealEngine engine;
  tavo::testing::FakeUnrealEngine other;
  auto component = std::make_shared<UnrealEngineControllerComponent>(services);
  component->setSettings(
      UnrealEngineControllerSettingsRecord::of(UnrealEngineControllerSettings(engine.port(), std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(
      tavo::testing::eventually([&] { return component->getFeedback().state == devices::ComponentState::RUNNING; }, 5s))
      << component->getFeedback().toString();
  auto controller = component->getController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->getState()->getModelName(), "UE");
  EXPECT_TRUE(engine.requests().empty());  // enabling sends nothing

  // A new port rebuilds the controller there; the old one is sent home as it closes.
  component->setSettings(
      UnrealEngineControllerSettingsRecord::of(UnrealEngineControllerSettings(other.port(), std::nullopt)));
  ASSERT_TRUE(tavo::testing::eventually(
      [&] { return component->getController() && component->getController() != controller; }, 5s));
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_NE(engine.requests()[0].body.find("\"returnToHome\""), std::string::npos);

  other.setHomeStatus(500);
  component->setEnabled(false);
  EXPECT_FALSE(component->getController());
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_TRUE(log.contains("Could not return to home: "));
  EXPECT_EQ(component->getFeedback().state, devices::ComponentState::OFF);
}

}  // namespace
}  // namespace tavo::components
