/*
 * Moves devices between the store's rows and live Device objects, with each public operation
 * inside one store transaction. Loading parses a row's JSON into a component patch and installs it
 * through the component factory; saving turns the device's current patch back into text. JSON that
 * cannot be read or written is logged and costs only the document. Creating, loading and bulk
 * saving throw IllegalStateError without an active project, while deleting only warns.
 */
#include "devices/device_persistor.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "core/json_reader.h"
#include "core/logging.h"
#include "devices/component_factory.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "records/json_codec.h"

namespace tavo::devices {

namespace {

constexpr const char* kNewDeviceName = "New Device";

}  // namespace

DevicePersistor::DevicePersistor(DeviceStore& store, ComponentFactory& componentFactory)
    : store_(store), componentFactory_(componentFactory) {}

// Called from inside the caller's transaction, so the project check and the row access after it
// belong to the same one.
std::int64_t DevicePersistor::requireActiveProject() {
  auto projectId = store_.activeProjectId();
  if (!projectId) throw IllegalStateError("There is no active project");
  return *projectId;
}

std::shared_ptr<Device> DevicePersistor::createDevice(DeviceManager& owner) {
  std::shared_ptr<Device> device;
  store_.inTransaction([&] {
    auto projectId = requireActiveProject();
    auto id = store_.addDevice(projectId, kNewDeviceName);
    // Uses the row's own name and the empty text, so the device looks just as loadDevice would
    // build it from this row before any save.
    device = Device::create(id, kNewDeviceName, std::string(), owner);
  });
  return device;
}

std::vector<std::shared_ptr<Device>> DevicePersistor::loadDevices(DeviceManager& owner) {
  std::vector<std::shared_ptr<Device>> devices;
  try {
    store_.inTransaction([&] {
      auto projectId = requireActiveProject();
      // Filling the outer list one by one lets the catch block reach the devices already built: if
      // the third row throws, the first two are closed.
      for (const auto& row : store_.devicesOfProject(projectId)) devices.push_back(loadDevice(row, owner));
    });
  } catch (...) {
    // The caller gets no devices, so none may keep components running.
    for (const auto& device : devices) device->close();
    throw;
  }
  return devices;
}

std::shared_ptr<Device> DevicePersistor::loadDevice(const DeviceRow& row, DeviceManager& owner) {
  // A row that was never saved has no switcher input; the device shows it as a new one does, as the empty text.
  auto device = Device::create(row.id, row.name, row.switcherInput.value_or(""), owner);
  // Null and the empty string both mean no document; neither reaches the parser, so no error is
  // logged for them.
  if (!row.components || row.components->empty()) return device;
  std::optional<ComponentPatchDto> document;
  try {
    // Lives until the end of the try block, so it spans the parsing but not updateComponents.
    records::StoredNumbers asStored;
    document = ComponentPatchDto::fromJson(core::readOrderedJson(*row.components), componentFactory_);
  } catch (const std::exception& error) {
    // Only reading is guarded here: errors of building components pass on to the caller.
    devicesLogger().error("Failed to read component patch for device %s: %s", device->toString().c_str(), error.what());
    return device;
  }
  device->updateComponents(*document, componentFactory_, true);
  return device;
}

void DevicePersistor::saveDevice(Device& device) {
  store_.inTransaction([&] {
    if (!store_.findDeviceInActiveProject(device.getId())) {
      throw IllegalStateError("There is no DeviceEntity matching device " + device.toString());
    }
    write(device);
  });
}

void DevicePersistor::saveDevices(const std::vector<std::shared_ptr<Device>>& devices) {
  store_.inTransaction([&] {
    auto projectId = requireActiveProject();
    auto rows = store_.devicesOfProject(projectId);
    // A device without a row is logged instead of thrown, because an exception would leave the
    // transaction before the remaining devices are written.
    for (const auto& device : devices) {
      bool stored = false;
      for (const auto& row : rows) stored = stored || row.id == device->getId();
      if (stored) {
        write(*device);
      } else {
        devicesLogger().error("There is no DeviceEntity matching device %s", device->toString().c_str());
      }
    }
  });
}

// Expects the caller to have opened the transaction and made sure that the row exists.
void DevicePersistor::write(Device& device) {
  auto document = device.getComponentPatch();
  // Stays empty when dump() throws, as it does for strings that are not valid UTF-8. writeDevice
  // takes the empty value as leaving the stored document alone.
  std::optional<std::string> json;
  try {
    json = document.toJson().dump();
  } catch (const nlohmann::json::exception& error) {
    // The row keeps its previous document; name and switcher input are still written.
    devicesLogger().error("Failed to serialize component patch + %s for device %s: %s", document.toString().c_str(),
                          device.toString().c_str(), error.what());
  }
  store_.writeDevice(device.getId(), device.getName(), device.getSwitcherInput(), json);
}

std::vector<std::int64_t> DevicePersistor::deleteDevice(Device& device) {
  std::vector<std::int64_t> deletedPresets;
  store_.inTransaction([&] {
    auto projectId = store_.activeProjectId();
    if (!projectId) {
      devicesLogger().warn("Tried to delete %s but there is no active project", device.toString().c_str());
      // Leaves only the lambda, so the method returns an empty list. The caller cannot tell this
      // from a deletion that orphaned no presets.
      return;
    }
    if (!store_.findDeviceInActiveProject(device.getId())) {
      devicesLogger().warn("Tried to delete %s but there is no matching DeviceEntity", device.toString().c_str());
      return;
    }
    deletedPresets = store_.deleteDeviceDeletingOrphanedPresets(device.getId(), *projectId);
  });
  return deletedPresets;
}

}  // namespace tavo::devices
