/*
 * Checks the order of the start-up steps and that a failing step keeps the later ones from
 * running. Four fakes stand in for the collaborators of StartupService and share one Steps object,
 * so their calls land in a single list in the order they happen. The test runs the start once
 * without a failure and once for each step failing, and compares that list with the expected
 * beginning of the full order.
 */
#include "startup/startup_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/device_manager.h"

namespace tavo::core {
namespace {

// Every step writes its name into one list and fails when told to.
struct Steps {
  // Shared by reference among the fakes, so it must outlive them.
  std::vector<std::string> calls;
  // Null lets every step succeed, as an empty optional equals no step name.
  std::optional<std::string> failing;

  void run(const std::string& step) {
    // Recorded before the throw, so a failing step still counts as having been called.
    calls.push_back(step);
    if (failing == step) throw std::runtime_error(step + " failed");
  }
};

class FakeActiveProject final : public ActiveProjectInitializer {
 public:
  explicit FakeActiveProject(Steps& steps) : steps_(steps) {}
  void init() override { steps_.run("activeProject.init"); }

 private:
  Steps& steps_;
};

class FakeAudio final : public audio::AudioService {
 public:
  explicit FakeAudio(Steps& steps) : steps_(steps) {}
  void ensureInitialized() override { steps_.run("audio.ensureInitialized"); }

 private:
  Steps& steps_;
};

class FakeRecovery final : public StartupRecovery {
 public:
  explicit FakeRecovery(Steps& steps) : steps_(steps) {}
  void recover() override { steps_.run("recovery.recover"); }

 private:
  Steps& steps_;
};

// A device registry whose only step is the reload.
class StepDeviceManager final : public devices::DeviceManager {
 public:
  explicit StepDeviceManager(Steps& steps) : steps_(steps) {}
  // The members that startup() does not use return empty results or do nothing, and leave no trace
  // in the list of calls.
  std::shared_ptr<devices::Device> createDevice() override { return nullptr; }
  std::shared_ptr<devices::Device> getDevice(std::int64_t) const override { return nullptr; }
  std::vector<std::shared_ptr<devices::Device>> getDevices() const override { return {}; }
  void persistDevice(devices::Device&) override {}
  void removeDevice(devices::Device&) override {}
  void removeAllDevices() override {}
  void reloadDevicesFromDatabase() override { steps_.run("devices.reloadDevicesFromDatabase"); }
  void onPresetDeleted(std::int64_t) override {}
  // The lock methods take no lock but still run the action, so work handed to them is not lost.
  void runWithDeviceLock(std::int64_t, const std::function<void()>& action) override { action(); }
  void runWithDeviceSetLock(const std::function<void()>& action) override { action(); }
  void runWithAllDeviceLocks(const std::function<void()>& action) override { action(); }
  void onDeviceComponentUpdated(devices::Device&, devices::Component&) override {}
  void onDeviceComponentRemoved(devices::Device&, devices::Component&) override {}
  void registerComponentDependencyListener(std::int64_t,
                                           std::shared_ptr<devices::ComponentDependencyListener>) override {}
  void unregisterComponentDependencyListener(std::int64_t, const devices::ComponentDependencyListener&) override {}
  void shutdown() override {}

 private:
  Steps& steps_;
};

TEST(StartupServiceTest, RunsTheStepsInOrderAndStopsAtTheFirstFailure) {
  const std::vector<std::string> order = {"activeProject.init", "devices.reloadDevicesFromDatabase",
                                          "audio.ensureInitialized", "recovery.recover"};
  // Gives five rounds: one in which nothing fails, then one for each of the four steps.
  std::vector<std::optional<std::string>> failures = {std::nullopt};
  for (const auto& step : order) failures.push_back(step);

  for (const auto& failing : failures) {
    SCOPED_TRACE(failing.value_or("nothing fails"));
    // New in each round, so calls from an earlier round cannot leak into the comparison.
    Steps steps{{}, failing};
    FakeActiveProject activeProject(steps);
    StepDeviceManager devices(steps);
    FakeAudio audio(steps);
    FakeRecovery recovery(steps);
    StartupService startup(activeProject, devices, audio, recovery);

    if (failing) {
      EXPECT_THROW(startup.startup(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(startup.startup());
    }
    // Points one past the failing step, because that step is itself in the list. With
    // "audio.ensureInitialized" failing, at index 2, the range ends at index 3: the first three
    // calls are expected and "recovery.recover" is not. The find cannot miss, since the failing
    // names are taken from the same order.
    auto ran = failing ? std::find(order.begin(), order.end(), *failing) + 1 : order.end();
    EXPECT_EQ(steps.calls, std::vector<std::string>(order.begin(), ran));
  }
}

}  // namespace
}  // namespace tavo::core
