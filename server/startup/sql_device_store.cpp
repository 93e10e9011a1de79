/*
 * Turns requests for device rows into work on project and device entities, and hands back plain
 * rows or ids so that no entity leaves the store. The active project decides which device a lookup
 * or write by device id may touch, while calls that take a project id can name another stored
 * project. Adding and writing keep load, change and save in one transaction, so an error thrown
 * midway undoes the whole step.
 */
#include "startup/sql_device_store.h"

#include "devices/errors.h"

namespace tavo::core {
namespace {

// Dereferences the id unchecked, so the entity must already have been stored.
devices::DeviceRow rowOf(const db::DeviceEntity& device) {
  return devices::DeviceRow{*device.getId(), device.getName(), device.getSwitcherInput(), device.getComponents()};
}

}  // namespace

SqlDeviceStore::SqlDeviceStore(db::TransactionManager& transactions, db::ProjectRepository& projects,
                               db::DeviceRepository& devices, ActiveProjectService& activeProject)
    : transactions_(transactions), projects_(projects), devices_(devices), activeProject_(activeProject) {}

void SqlDeviceStore::inTransaction(const std::function<void()>& work) {
  transactions_.inTransaction(work);
}

std::optional<std::int64_t> SqlDeviceStore::activeProjectId() {
  auto id = activeProject_.getActiveProjectId();
  if (id == ActiveProjectService::kNoActiveProject) return std::nullopt;
  return id;
}

std::vector<devices::DeviceRow> SqlDeviceStore::devicesOfProject(std::int64_t projectId) {
  return transactions_.inReadOnlyTransaction([&] {
    std::vector<devices::DeviceRow> rows;
    auto project = projectId == activeProject_.getActiveProjectId() ? activeProject_.getActiveProject(true, false)
                                                                    : projects_.findById(projectId, true, false);
    // An id without a project ends as an empty list here, whereas addDevice throws for it.
    if (!project) return rows;
    for (const auto& device : project->getDevices()) rows.push_back(rowOf(device));
    return rows;
  });
}

std::int64_t SqlDeviceStore::addDevice(std::int64_t projectId, const std::string& name) {
  return transactions_.inTransaction([&] {
    auto project = projects_.findById(projectId, true, false);
    if (!project) throw devices::IllegalStateError("There is no project with id " + std::to_string(projectId));
    auto& device = project->addDevice(db::DeviceEntity(name));
    projects_.save(*project);
    // The entity is built from a name alone and has its id only after the save, so the id is read
    // last, through the reference into the saved project.
    return *device.getId();
  });
}

std::optional<devices::DeviceRow> SqlDeviceStore::findDeviceInActiveProject(std::int64_t deviceId) {
  auto device = activeProject_.getDeviceInActiveProject(deviceId);
  if (!device) return std::nullopt;
  return rowOf(*device);
}

void SqlDeviceStore::writeDevice(std::int64_t deviceId, const std::string& name,
                                 const std::optional<std::string>& switcherInput,
                                 const std::optional<std::string>& components) {
  transactions_.inTransaction([&] {
    auto device = activeProject_.getDeviceInActiveProject(deviceId);
    if (!device) {
      throw devices::IllegalStateError("There is no device " + std::to_string(deviceId) + " in the active project");
    }
    device->setName(name);
    // A null switcher input clears the stored one, but null components leave the stored document
    // alone, so a rename has to repeat the first and may omit the second.
    device->setSwitcherInput(switcherInput);
    if (components) device->setComponents(components);
    // The repository writes only columns that differ, so an unchanged device keeps its update time.
    devices_.save(*device);
  });
}

std::vector<std::int64_t> SqlDeviceStore::deleteDeviceDeletingOrphanedPresets(std::int64_t deviceId,
                                                                              std::int64_t projectId) {
  // The project id limits the delete: a device of another project stays and the result is empty.
  return devices_.deleteByIdDeletingOrphanedPresets(deviceId, projectId);
}

}  // namespace tavo::core
