#include "components/controllers/http/unreal/unreal_engine_controller_component.h"

#include <gmock/gmock.h>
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
  // Enabling reads the scene's camera once, which shows the engine answers.
  EXPECT_EQ(engine.requests().size(), 3u);
  EXPECT_EQ(controller->getState()->getConnectionState(), ptz::ConnectionState::CONNECTED);

  // A new port rebuilds the controller there; the old one is sent home as it closes.
  engine.clearRequests();
  component->setSettings(
      UnrealEngineControllerSettingsRecord::of(UnrealEngineControllerSettings(other.port(), std::nullopt)));
  ASSERT_TRUE(tavo::testing::eventually(
      [&] { return component->getController() && component->getController() != controller; }, 5s));
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_NE(engine.requests()[0].body.find("\"returnToHome\""), std::string::npos);

  ASSERT_TRUE(tavo::testing::eventually(
      [&] { return component->getFeedback().state == devices::ComponentState::RUNNING; }, 5s));
  other.clearRequests();
  other.setHomeStatus(500);
  component->setEnabled(false);
  EXPECT_FALSE(component->getController());
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_TRUE(log.contains("Could not return to home: "));
  EXPECT_EQ(component->getFeedback().state, devices::ComponentState::OFF);
}

// No engine on the port: the component does not claim a connection it never had. It stays enabled, since the
// engine may come, and its feedback says why the camera cannot be reached.
TEST_F(UnrealEngineControllerComponentTest, AnEngineThatDoesNotAnswerIsShownAsDisconnected) {
  int port = 0;
  {
    tavo::testing::FakeUnrealEngine gone;
    port = gone.port();
  }
  auto component = std::make_shared<UnrealEngineControllerComponent>(services);
  component->setSettings(UnrealEngineControllerSettingsRecord::of(UnrealEngineControllerSettings(port, std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(
      tavo::testing::eventually([&] { return component->getFeedback().state == devices::ComponentState::ERROR; }, 5s))
      << component->getFeedback().toString();
  EXPECT_THAT(component->getFeedback().message, ::testing::Optional(::testing::StartsWith("Disconnected: ")));
  ASSERT_TRUE(component->getController());
  EXPECT_EQ(component->getController()->getState()->getConnectionState(), ptz::ConnectionState::DISCONNECTED);
  // Going away enabled, its close cannot send the camera home: said, and the component still goes.
  component.reset();
  EXPECT_TRUE(log.contains("Error when closing"));
}

}  // namespace
}  // namespace tavo::components
