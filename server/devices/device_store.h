#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavo::devices {

// A stored device row as device persistence reads and writes it.
struct DeviceRow {
  std::int64_t id = 0;
  std::string name;
  // Absent in a row that was never saved.
  std::optional<std::string> switcherInput;
  // The component settings document as UTF-8 JSON; absent in a row that was never saved.
  std::optional<std::string> components;

  bool operator==(const DeviceRow&) const = default;
};

// The stored device rows of the active project, as device persistence needs them. The database implementation
// sits on the project and device repositories; tests use an in-memory one.
class DeviceStore {
 public:
  virtual ~DeviceStore() = default;

  // Runs `work` in the calling thread's transaction, or in a new one that commits when `work` returns and rolls
  // back when it throws.
  virtual void inTransaction(const std::function<void()>& work) = 0;
  // The active project's id, or none when no project is active.
  virtual std::optional<std::int64_t> activeProjectId() = 0;
  // The project's rows in the order of its device list.
  virtual std::vector<DeviceRow> devicesOfProject(std::int64_t projectId) = 0;
  // Adds a row with this name and neither switcher input nor document to the project; returns its new id.
  virtual std::int64_t addDevice(std::int64_t projectId, const std::string& name) = 0;
  // The row with that id if it belongs to the active project.
  virtual std::optional<DeviceRow> findDeviceInActiveProject(std::int64_t deviceId) = 0;
  // Writes name, switcher input and, when `components` is given, the document of the row. Values equal to the
  // stored ones do not count as a change, so an unchanged row keeps its update time.
  virtual void writeDevice(std::int64_t deviceId, const std::string& name,
                           const std::optional<std::string>& switcherInput,
                           const std::optional<std::string>& components) = 0;
  // Deletes the presets of the project that the deletion leaves orphaned, then the row of that project; returns
  // the deleted presets' ids.
  virtual std::vector<std::int64_t> deleteDeviceDeletingOrphanedPresets(std::int64_t deviceId,
                                                                        std::int64_t projectId) = 0;
};

}  // namespace tavo::devices
