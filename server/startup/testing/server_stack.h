#pragma once

#include <filesystem>
#include <memory>

#include "audio/port_audio_service.h"
#include "core/disabled_analytics_service.h"
#include "core/file_preference_store.h"
#include "db/database.h"
#include "db/entity_store.h"
#include "devices/component_factory.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/testing/fake_component.h"
#include "live/testing/recording_gui_update_service.h"
#include "preferences/preferences_service.h"
#include "runtime/thread_pool.h"
#include "startup/active_project_service.h"
#include "startup/recovery_service.h"
#include "startup/sql_device_store.h"
#include "startup/startup_service.h"
#include "startup/testing/fake_services.h"

namespace tavo::core::testing {

// One run of the server's start-up part on a folder: the database file and the preference files live there, so
// a second stack on the same folder is the next start. Wired in the order the composition root uses; fake
// components of a few kinds stand in for the real ones. Dropping a stack without shutdown() is a killed server.
// Stacks on several folders share one user's preferences when given the same `preferencesFolder`.
struct ServerStack {
  // Out of line (server_stack.cpp): building and stopping every service is much code for each test unit.
  explicit ServerStack(std::filesystem::path folder,
                       std::string audioLibrary = audio::PortAudioService::kDefaultLibrary,
                       const std::filesystem::path& preferencesFolder = {});
  ~ServerStack();

  static db::DatabaseSettings settings(const std::filesystem::path& folder);

  void shutdown();

  std::filesystem::path folder;
  std::shared_ptr<devices::testing::EventLog> events = std::make_shared<devices::testing::EventLog>();
  runtime::ThreadPool general{runtime::PoolOptions{.name = "general", .threads = 4}};
  FilePreferenceStore preferenceStore;
  DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences{preferenceStore, analytics};
  std::unique_ptr<db::Database> database =
      db::Database::open(settings(folder), [this](std::function<void()> task) { general.execute(std::move(task)); });
  db::EntityStore entities{database->transactions(), database->sequences()};
  db::PresetRepository presets{entities};
  db::DeviceRepository deviceRows{entities, presets};
  db::ProjectRepository projects{entities, deviceRows, presets};
  FakeSwitcherService switcher;
  FakeAutoCutService autoCut;
  // As the composition root names it.
  std::string databaseName = std::filesystem::absolute(database->file()).lexically_normal().string();
  ActiveProjectService activeProject{
      database->transactions(), projects, deviceRows, presets, preferences, switcher, databaseName};
  SqlDeviceStore deviceStore{database->transactions(), projects, deviceRows, activeProject};
  devices::ComponentFactory factory;
  devices::DevicePersistor persistor{deviceStore, factory};
  live::testing::RecordingGUIUpdateService gui;
  devices::DeviceRegistry registry{persistor, gui};
  audio::PortAudioService audio;
  RecoveryService recovery{
      preferenceStore, registry, switcher, autoCut, preferences, activeProject, RecoveryService::kDefaultSwitcherWait,
      databaseName};
  StartupService startup{activeProject, registry, audio, recovery};
};

}  // namespace tavo::core::testing
