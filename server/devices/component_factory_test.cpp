#include "devices/component_factory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "devices/raw_component_settings.h"
#include "devices/testing/device_test_bench.h"
#include "devices/unavailable_component.h"
#include "core/logging.h"

namespace tavo::devices {
namespace {

using enum ComponentId;

TEST(ComponentFactoryTest, RegisteredKindsBuildFreshDetachedComponents) {
  testing::DeviceTestBench bench;
  testing::registerFakeKinds(bench.factory, bench.log, {INPUT_NDI});
  auto first = bench.create(INPUT_NDI);
  auto second = bench.create(INPUT_NDI);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->getDevice(), nullptr);
  EXPECT_FALSE(first->isEnabled());
  EXPECT_EQ(first->value(), "default");
  EXPECT_TRUE(bench.factory.isAvailable(INPUT_NDI));
  EXPECT_FALSE(bench.factory.isAvailable(INPUT_WEBCAM));
}

TEST(ComponentFactoryTest, OneCriticalSchedulerIsBuiltForAllCallersAndStopsOnClose) {
  ComponentFactory factory;
  std::vector<std::future<runtime::ScheduledExecutor*>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(std::async(std::launch::async, [&factory] { return &factory.criticalScheduler(); }));
  }
  auto* first = callers[0].get();
  for (std::size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), first);

  std::promise<std::string> threadName;
  first->execute([&threadName] { threadName.set_value(core::currentThreadName()); });
  EXPECT_EQ(threadName.get_future().get(), "critical-scheduler");
  factory.close();
  EXPECT_ANY_THROW(first->execute([] {}));
}

TEST(ComponentFactoryTest, MissingKindsGetAPlaceholderThatSaysSo) {
  ComponentFactory factory;
  auto component = factory.create(CONTROLLER_PANASONIC);
  auto placeholder = std::dynamic_pointer_cast<UnavailableComponent>(component);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->getId(), CONTROLLER_PANASONIC);
  EXPECT_EQ(placeholder->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "PanasonicControllerComponent is not available"}));
  EXPECT_EQ(placeholder->getSettings()->toJson(), nlohmann::ordered_json::object());

  auto raw = factory.readSettings(CONTROLLER_PANASONIC, nlohmann::ordered_json::parse(R"({"host":"h"})"));
  placeholder->setSettings(raw);
  EXPECT_EQ(placeholder->getSettings(), raw);
  auto foreign = std::make_shared<RawComponentSettings>(CONTROLLER_CANON, nlohmann::ordered_json::object());
  EXPECT_THROW(placeholder->setSettings(foreign), SettingsTypeMismatchError);
}

TEST(ComponentFactoryTest, RegistrationMistakesAreRefused) {
  testing::DeviceTestBench bench;
  testing::registerFakeKinds(bench.factory, bench.log, {RECORDER});
  EXPECT_THROW(testing::registerFakeKinds(bench.factory, bench.log, {RECORDER}), std::invalid_argument);
  EXPECT_THROW(bench.factory.registerComponent(FRAMER_VMIX, nullptr), std::invalid_argument);

  auto log = bench.log;
  bench.factory.registerComponent(POSITIONAL_TRIGGER,
                                  [log] { return std::make_shared<testing::FakeComponent>(FRAMER_VMIX, log); });
  EXPECT_THROW(bench.factory.create(POSITIONAL_TRIGGER), std::logic_error);
}

TEST(ComponentFactoryTest, ReadsRegisteredRecordsAndKeepsTheRestRaw) {
  testing::DeviceTestBench bench;
  testing::registerFakeKinds(bench.factory, bench.log, {PERSON_TRACKER});
  auto json = nlohmann::ordered_json::parse(R"({"value":"p"})");
  EXPECT_NE(dynamic_cast<const testing::FakeSettings*>(bench.factory.readSettings(PERSON_TRACKER, json).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<const RawComponentSettings*>(bench.factory.readSettings(HORSE_TRACKER, json).get()), nullptr);
}

}  // namespace
}  // namespace tavo::devices
