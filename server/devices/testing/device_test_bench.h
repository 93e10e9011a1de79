#pragma once

#include <memory>

#include "devices/component_factory.h"
#include "devices/device.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/testing/fake_component.h"
#include "devices/testing/in_memory_device_store.h"
#include "live/testing/recording_gui_update_service.h"

namespace tavo::devices::testing {

// A registry on an in-memory store with its factory, persistor and notification recorder, wired as the
// composition root wires the real ones. Register fake kinds on `factory` before building devices.
struct DeviceTestBench {
  // Out of line (device_test_bench.cpp): building and stopping the registry is much code for each test unit.
  DeviceTestBench();
  ~DeviceTestBench();

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  InMemoryDeviceStore store;
  ComponentFactory factory;
  DevicePersistor persistor{store, factory};
  live::testing::RecordingGUIUpdateService gui;
  DeviceRegistry registry{persistor, gui};

  // A fake component of the kind, built through the factory.
  std::shared_ptr<FakeComponent> create(ComponentId kind);
  std::shared_ptr<FakeComponent> installed(const Device& device, BaseKind kind);
  // Logs "listener(<id>, <kind>)" for every component change of the device.
  std::shared_ptr<RecordingDependencyListener> watch(std::int64_t deviceId);
};

}  // namespace tavo::devices::testing
