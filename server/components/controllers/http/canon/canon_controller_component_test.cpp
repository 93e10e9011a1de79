#include "components/controllers/http/canon/canon_controller_component.h"

#include <gtest/gtest.h>

#include "components/controllers/http/testing/http_controller_fixture.h"
#include "testing/eventually.h"
#include "testing/fake_canon_camera.h"

namespace tavo::components {
namespace {

using namespace std::chrono_literals;

using CanonControllerComponentTest = testing::HttpControllerFixture;

TEST_F(CanonControllerComponentTest, ACanonComponentConnectsItsStateStream) {
  tavo::testing::FakeCanonCamera camera;
  auto component = std::make_shared<CanonControllerComponent>(services);
  component->setSettings(CanonControllerSettingsRecord::of(CanonControllerSettings(camera.host(), std::nullopt)));
  component->setEnabled(true);
  ASSERT_TRUE(tavo::testing::eventually([&] { return component->isEnabled(); }, 5s));
  // The set-up runs after the enable is recorded: the line comes a moment later.
  EXPECT_TRUE(tavo::testing::eventually([&] { return log.contains("Connecting to state stream"); }, 5s));
  EXPECT_TRUE(tavo::testing::eventually([&] { return camera.streamsOpened() > 0; }, 5s));
  component->setEnabled(false);
}

}  // namespace
}  // namespace tavo::components
