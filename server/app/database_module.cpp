#include "app/database_module.h"

#include "app/user_data_folder.h"

namespace tavo::app {
namespace {

// Relative database paths live in the user-data folder, like every other file of the user's.
db::DatabaseSettings databaseSettings(const core::Configuration& configuration) {
  auto settings = db::DatabaseSettings::fromConfiguration(configuration);
  auto userData = userDataFolder(configuration);
  if (settings.path.is_relative()) settings.path = userData / settings.path;
  settings.userDataFolder = userData.string();
  return settings;
}

}  // namespace

DatabaseModule::DatabaseModule(const core::Configuration& configuration, CoreModule& core)
    : database(db::Database::open(
          databaseSettings(configuration),
          [&pool = core.generalPool](std::function<void()> task) { pool.execute(std::move(task)); })),
      entities(database->transactions(), database->sequences(), database->clock()),
      presets(entities),
      deviceRepository(entities, presets),
      projects(entities, deviceRepository, presets),
      faceIds(entities) {}

}  // namespace tavo::app
