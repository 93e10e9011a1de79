/*
 * Gives tests short ways to make, find and watch fake components on the bench's factory and
 * registry.
 */
#include "devices/testing/device_test_bench.h"

namespace tavo::devices::testing {

DeviceTestBench::DeviceTestBench() = default;
DeviceTestBench::~DeviceTestBench() = default;

// Null when the factory's component for the kind is not a FakeComponent.
std::shared_ptr<FakeComponent> DeviceTestBench::create(ComponentId kind) {
  return std::dynamic_pointer_cast<FakeComponent>(factory.create(kind));
}

std::shared_ptr<FakeComponent> DeviceTestBench::installed(const Device& device, BaseKind kind) {
  return device.getComponent<FakeComponent>(kind);
}

std::shared_ptr<RecordingDependencyListener> DeviceTestBench::watch(std::int64_t deviceId) {
  // Shares the bench's log, so entries interleave with those of fakes using it.
  auto listener = std::make_shared<RecordingDependencyListener>(log);
  registry.registerComponentDependencyListener(deviceId, listener);
  return listener;
}

}  // namespace tavo::devices::testing
