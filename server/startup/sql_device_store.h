#pragma once

#include "db/device_repository.h"
#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "devices/device_store.h"
#include "startup/active_project_service.h"

namespace tavo::core {

// The device rows of the active project in the database, for device persistence: reads go through the active
// project so they never reach another project's devices, writes through the device and project repositories.
// Every operation joins the caller's transaction or runs in one of its own.
class SqlDeviceStore final : public devices::DeviceStore {
 public:
  SqlDeviceStore(db::TransactionManager& transactions, db::ProjectRepository& projects, db::DeviceRepository& devices,
                 ActiveProjectService& activeProject);

  // DeviceStore
  void inTransaction(const std::function<void()>& work) override;
  std::optional<std::int64_t> activeProjectId() override;
  std::vector<devices::DeviceRow> devicesOfProject(std::int64_t projectId) override;
  // Throws devices::IllegalStateError when no project has that id.
  std::int64_t addDevice(std::int64_t projectId, const std::string& name) override;
  std::optional<devices::DeviceRow> findDeviceInActiveProject(std::int64_t deviceId) override;
  // Throws devices::IllegalStateError when the active project has no such device.
  void writeDevice(std::int64_t deviceId, const std::string& name, const std::optional<std::string>& switcherInput,
                   const std::optional<std::string>& components) override;
  std::vector<std::int64_t> deleteDeviceDeletingOrphanedPresets(std::int64_t deviceId, std::int64_t projectId) override;

 private:
  db::TransactionManager& transactions_;
  db::ProjectRepository& projects_;
  db::DeviceRepository& devices_;
  ActiveProjectService& activeProject_;
};

}  // namespace tavo::core
