/*
 * Keeps device rows in a vector and answers the DeviceStore calls from it, while further methods
 * let a test arrange rows, the active project, orphaned presets and failures. Rows carry no
 * project of their own: they belong to whichever project is active, so switching it makes the same
 * rows appear under the new id. Methods that touch this state lock one mutex, and the private
 * lookup relies on its caller holding it.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "devices/device_store.h"

namespace tavo::devices::testing {

// Device rows of one active project in memory. Counts only the writes that change a row, as the database
// renews a row's update time only then.
class InMemoryDeviceStore final : public DeviceStore {
 public:
  void setActiveProject(std::optional<std::int64_t> projectId) {
    std::lock_guard lock(mutex_);
    projectId_ = projectId;
  }
  void addRow(DeviceRow row) {
    std::lock_guard lock(mutex_);
    // Keeps generated ids above the supplied ones: a row with id 7 raises nextId_ to 8, and a
    // later row with id 3 leaves it at 8.
    nextId_ = std::max(nextId_, row.id + 1);
    rows_.push_back(std::move(row));
  }
  void removeRow(std::int64_t deviceId) {
    std::lock_guard lock(mutex_);
    std::erase_if(rows_, [&](const DeviceRow& row) { return row.id == deviceId; });
  }
  std::optional<DeviceRow> row(std::int64_t deviceId) const {
    std::lock_guard lock(mutex_);
    return find(deviceId);
  }
  // Presets that deleting the device leaves orphaned.
  void setOrphanedPresets(std::int64_t deviceId, std::vector<std::int64_t> presetIds) {
    std::lock_guard lock(mutex_);
    orphanedPresets_[deviceId] = std::move(presetIds);
  }
  // While set, writes and deletions throw as a failing database would.
  void setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  // Ids of the rows whose content a write changed, one entry per changing write.
  std::vector<std::int64_t> changedRows() const {
    std::lock_guard lock(mutex_);
    return changedRows_;
  }

  // DeviceStore
  void inTransaction(const std::function<void()>& work) override { work(); }
  std::optional<std::int64_t> activeProjectId() override {
    std::lock_guard lock(mutex_);
    return projectId_;
  }
  std::vector<DeviceRow> devicesOfProject(std::int64_t projectId) override {
    std::lock_guard lock(mutex_);
    // Without an active project the comparison is false for any id, so the answer is empty.
    return projectId_ == projectId ? rows_ : std::vector<DeviceRow>{};
  }
  std::int64_t addDevice(std::int64_t, const std::string& name) override {
    std::lock_guard lock(mutex_);
    // The row takes nextId_ before the return raises it, so the caller gets the id just stored.
    // The addition is not entered in changedRows_.
    rows_.push_back(DeviceRow{nextId_, name, std::nullopt, std::nullopt});
    return nextId_++;
  }
  std::optional<DeviceRow> findDeviceInActiveProject(std::int64_t deviceId) override {
    std::lock_guard lock(mutex_);
    return projectId_ ? find(deviceId) : std::nullopt;
  }
  void writeDevice(std::int64_t deviceId, const std::string& name, const std::optional<std::string>& switcherInput,
                   const std::optional<std::string>& components) override {
    std::lock_guard lock(mutex_);
    if (failing_) throw std::runtime_error("disk I/O error");
    for (auto& row : rows_) {
      if (row.id != deviceId) continue;
      // Absent components keep the stored ones, whereas an absent switcherInput replaces the
      // stored value with none.
      auto written = DeviceRow{deviceId, name, switcherInput, components ? components : row.components};
      // The comparison has to come before the move below, which empties `written`. An unknown
      // device id matches no row, so nothing is written, recorded or thrown.
      if (written != row) changedRows_.push_back(deviceId);
      row = std::move(written);
    }
  }
  std::vector<std::int64_t> deleteDeviceDeletingOrphanedPresets(std::int64_t deviceId, std::int64_t) override {
    std::lock_guard lock(mutex_);
    if (failing_) throw std::runtime_error("disk I/O error");
    std::erase_if(rows_, [&](const DeviceRow& row) { return row.id == deviceId; });
    // Copied before the entry is erased, so the ids are handed out once. A device without an entry
    // gets an empty one here, which the next line removes again.
    auto presets = orphanedPresets_[deviceId];
    orphanedPresets_.erase(deviceId);
    return presets;
  }

 private:
  std::optional<DeviceRow> find(std::int64_t deviceId) const {
    for (const auto& row : rows_) {
      if (row.id == deviceId) return row;
    }
    return std::nullopt;
  }

  // Not recursive: find() must not lock it again, and inTransaction runs its work without holding
  // it so that the work can call the store.
  mutable std::mutex mutex_;
  std::optional<std::int64_t> projectId_ = 1;
  std::vector<DeviceRow> rows_;
  std::map<std::int64_t, std::vector<std::int64_t>> orphanedPresets_;
  std::vector<std::int64_t> changedRows_;
  std::int64_t nextId_ = 1;
  bool failing_ = false;
};

}  // namespace tavo::devices::testing
