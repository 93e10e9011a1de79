#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "db/database.h"
#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"
#include "db/test_support.h"

namespace tavo::db::testing {

// A migrated database in a temp folder with the three repositories on a clock the test moves by hand.
class RepositoryTest : public ::testing::Test {
 protected:
  template <typename Work>
  auto inTransaction(Work&& work) {
    return database_->transactions().inTransaction(std::forward<Work>(work));
  }

  // Runs fixed SQL with bound values, for rows the repositories would never write.
  template <typename... Args>
  std::int64_t execute(const std::string& sql, const Args&... values) {
    return inTransaction([&](Transaction& tx) { return tx.connection().execute(sql, values...); });
  }

  template <typename T, typename... Args>
  std::optional<T> queryValue(const std::string& sql, const Args&... values) {
    return database_->transactions().inReadOnlyTransaction(
        [&](Transaction& tx) { return tx.connection().queryValue<T>(sql, values...); });
  }

  std::int64_t count(const std::string& table) { return *queryValue<std::int64_t>("SELECT count(*) FROM " + table); }

  void tick(std::chrono::seconds step = std::chrono::seconds(1)) { now_ += step; }

  // A stored project with one device per name and the given presets.
  ProjectEntity storeProject(const std::string& name, std::vector<std::string> deviceNames = {},
                             std::vector<PresetEntity> presets = {}) {
    ProjectEntity project(name);
    for (auto& deviceName : deviceNames) project.addDevice(DeviceEntity(deviceName));
    for (auto& preset : presets) project.addPreset(std::move(preset));
    inTransaction([&] { projects_.persistAndFlush(project); });
    return project;
  }

  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_ = Database::open(testSettings(folder_), worker_.dispatcher());
  LocalDateTime now_ = *parseLocalDateTime("2024-05-01 08:00:00");
  EntityStore entities_{database_->transactions(), database_->sequences(), [this] { return now_; }};
  PresetRepository presets_{entities_};
  DeviceRepository devices_{entities_, presets_};
  ProjectRepository projects_{entities_, devices_, presets_};
};

}  // namespace tavo::db::testing
