#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "core/configuration.h"
#include "db/database.h"
#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/face_id_repository.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"

namespace tavo::app {

// The embedded database, opened (migrated, backed up, locked) on construction, and the repositories on it.
class DatabaseModule final : public Module {
 public:
  DatabaseModule(const core::Configuration& configuration, CoreModule& core);

  std::unique_ptr<db::Database> database;
  db::EntityStore entities;
  db::PresetRepository presets;
  db::DeviceRepository deviceRepository;
  db::ProjectRepository projects;
  db::FaceIdRepository faceIds;
};

}  // namespace tavo::app
