/*
 * Routes the database's after-commit work through dispatch(), which either queues it in held_ or
 * passes it to the general_ pool, depending on a flag guarded by heldMutex_. A test calls
 * holdAfterCommit() before the transactions whose work it wants to reorder, then takeHeld(), and
 * runs the returned tasks itself. storeProject() commits through inTransaction(), so its
 * after-commit work takes the same path.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "db/database.h"
#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"
#include "db/test_support.h"
#include "preferences/preferences_service.h"
#include "runtime/thread_pool.h"
#include "startup/active_project_service.h"
#include "startup/testing/fake_services.h"

namespace tavo::core::testing {

// A migrated database in a temp folder whose after-commit work runs on a general pool, with the repositories,
// in-memory preferences, a fake switcher and the active-project service on top. While holdAfterCommit is set,
// after-commit work is kept back for the test to release in an order of its choosing.
class DatabaseTest : public ::testing::Test {
 protected:
  template <typename Work>
  auto inTransaction(Work&& work) {
    return database_->transactions().inTransaction(std::forward<Work>(work));
  }

  db::ProjectEntity storeProject(const std::string& name, std::vector<std::string> deviceNames = {},
                                 std::vector<db::PresetEntity> presets = {}) {
    db::ProjectEntity project(name);
    for (auto& deviceName : deviceNames) {
      project.addDevice(db::DeviceEntity(deviceName, "input " + deviceName));
    }
    for (auto& preset : presets) project.addPreset(std::move(preset));
    inTransaction([&] { projects_.persistAndFlush(project); });
    return project;
  }

  // The database calls this with its after-commit work. The lock ends before execute(), so the
  // pool is entered without heldMutex_ held.
  void dispatch(std::function<void()> task) {
    {
      std::lock_guard lock(heldMutex_);
      if (holdAfterCommit_) {
        held_.push_back(std::move(task));
        return;
      }
    }
    general_.execute(std::move(task));
  }
  // Clears the flag and empties the queue under one lock, so no task is stranded in held_; work
  // dispatched afterwards goes straight to the pool and may run before the returned tasks.
  std::deque<std::function<void()>> takeHeld() {
    std::lock_guard lock(heldMutex_);
    holdAfterCommit_ = false;
    return std::exchange(held_, {});
  }
  void holdAfterCommit() {
    std::lock_guard lock(heldMutex_);
    holdAfterCommit_ = true;
  }
  // A switcher initialisation whose task is still held counts as pending, so waiting before
  // running it uses up the five seconds and returns false.
  bool awaitSwitcher() { return activeProject_->awaitSwitcherInitialization(std::chrono::seconds(5)); }

  db::testing::TempFolder folder_;
  runtime::ThreadPool general_{runtime::PoolOptions{.name = "general", .threads = 4}};
  std::mutex heldMutex_;
  bool holdAfterCommit_ = false;
  std::deque<std::function<void()>> held_;
  // Declared after the pool, mutex, flag and queue that dispatch() uses: members are destroyed in
  // reverse order, so these outlive the database.
  std::unique_ptr<db::Database> database_ = db::Database::open(
      db::testing::testSettings(folder_), [this](std::function<void()> task) { dispatch(std::move(task)); });
  db::EntityStore entities_{database_->transactions(), database_->sequences()};
  db::PresetRepository presets_{entities_};
  db::DeviceRepository devices_{entities_, presets_};
  db::ProjectRepository projects_{entities_, devices_, presets_};
  MemoryPreferenceStore preferenceStore_;
  DisabledAnalyticsService analytics_;
  preferences::PreferencesService preferences_{preferenceStore_, analytics_};
  FakeSwitcherService switcher_;
  std::unique_ptr<ActiveProjectService> activeProject_ = std::make_unique<ActiveProjectService>(
      database_->transactions(), projects_, devices_, presets_, preferences_, switcher_);
};

}  // namespace tavo::core::testing
