#include "components/controllers/http/http_controller_components.h"

#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/eventually.h"
#include "testing/fake_canon_camera.h"
#include "testing/fake_panasonic_camera.h"
#include "testing/fake_unreal_engine.h"

namespace tavo::devices {
namespace {

using namespace std::chrono_literals;

TEST(HttpControllerSettingsTest, PanasonicDefaultsAndClamps) {
  struct Case {
    nlohmann::ordered_json json;
    bool focusAfter;
    std::int32_t updateTime;
    double returnSpeed;
  };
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
    auto moved = read->record().withHome(geometry::PTZPosition(0.1, 0.2, 1.0));
    EXPECT_EQ(moved.returnToHomeSpeed(), c.returnSpeed);
    EXPECT_EQ(moved.updateTimeMillis(), c.updateTime);
  }
  EXPECT_EQ(PanasonicControllerComponent::defaults()->toString(),
            "PanasonicControllerSettings[host=, home=null, focusAfterPositionChange=false, updateTimeMillis=40, "
            "returnToHomeSpeed=1.0]");
}

TEST(HttpControllerSettingsTest, SonyCgiPasswordsNeverShowAndUnrealUsesItsPort) {
  auto sony = SonyCGIControllerSettingsRecord::fromJson({{"host", "cam"}, {"user", "admin"}, {"pass", "s3cret!"}});
  EXPECT_EQ(sony->toString(), "SonyCGIControllerSettings[host=cam, home=null, user=admin, pass=****]");
  EXPECT_EQ(sony->toJson()["pass"], "s3cret!");  // the stored form keeps it
  auto other = SonyCGIControllerSettingsRecord::fromJson({{"host", "cam"}, {"user", "admin"}, {"pass", "other"}});
  EXPECT_FALSE(sony->equals(*other));
  EXPECT_EQ(SonyCGIControllerComponent::defaults()->toString(),
            "SonyCGIControllerSettings[host=, home=null, user=, pass=****]");

  EXPECT_EQ(UnrealEngineControllerSettingsRecord::of({})->record().port(), 30010);
  EXPECT_EQ(UnrealEngineControllerSettingsRecord::fromJson(nlohmann::ordered_json::object())->record().port(), 30010);
  EXPECT_EQ(UnrealEngineControllerSettingsRecord::fromJson({{"port", 30020}})->toString(),
            "UnrealEngineControllerSettings[port=30020, home=null]");
}

// The HTTP kinds on their fakes, enabling on a pool and the controllers' tasks on another.
class HttpControllerComponentTest : public ::testing::Test {
 protected:
  runtime::ThreadPool worker{runtime::PoolOptions{.name = "worker", .threads = 2}};
  runtime::ScheduledThreadPool scheduler{runtime::PoolOptions{.name = "scheduler", .threads = 2}};
  core::Stopwatch clock;
  HttpControllerServices services{.worker = worker, .scheduler = scheduler, .stopwatch = clock};
  testing::LogCapture log;
};

TEST_F(HttpControllerComponentTest, APanasonicComponentSetsUpItsCamera) {
  tavo::testing::FakePanasonicCamera camera;
  auto component = std::make_shared<PanasonicControllerComponent>(services);
  component->setSettings(PanasonicControllerSettingsRecord::of(
      PanasonicControllerSettings(camera.host(), std::nullopt, false, 40, std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(tavo::testing::eventually([&] { return component->isEnabled(); }, 5s));
  EXPECT_TRUE(tavo::testing::eventually(
      [&] { return component->getController()->getState()->getModelName() == "AW_UE150"; }, 5s))
      << component->getController()->getState()->getModelName().value_or("none");
  component->setEnabled(false);
  EXPECT_FALSE(component->getController());
}

TEST_F(HttpControllerComponentTest, ACanonComponentConnectsItsStateStream) {
  tavo::testing::FakeCanonCamera camera;
  auto component = std::make_shared<CanonControllerComponent>(services);
  component->setSettings(CanonControllerSettingsRecord::of(CanonControllerSettings(camera.host(), std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(tavo::testing::eventually([&] { return component->isEnabled(); }, 5s));
  EXPECT_TRUE(log.contains("Connecting to state stream"));
  EXPECT_TRUE(tavo::testing::eventually([&] { return camera.streamsOpened() > 0; }, 5s));
  component->setEnabled(false);
}

TEST_F(HttpControllerComponentTest, AnUnrealEngineComponentDrivesTheSceneOnItsPortAndSendsItHomeWhenDisabled) {
  tavo::testing::FakeUnrealEngine engine;
  tavo::testing::FakeUnrealEngine other;
  auto component = std::make_shared<UnrealEngineControllerComponent>(services);
  component->setSettings(
      UnrealEngineControllerSettingsRecord::of(UnrealEngineControllerSettings(engine.port(), std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(tavo::testing::eventually([&] { return component->getFeedback().state == ComponentState::RUNNING; }, 5s))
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
  EXPECT_EQ(component->getFeedback().state, ComponentState::OFF);
}

}  // namespace
}  // namespace tavo::devices
