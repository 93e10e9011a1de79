#pragma once

#include "db/auto_cut_record.h"
#include "db/device_entity.h"
#include "db/preset_entity.h"
#include "db/project_entity.h"
#include "records/json_codec.h"

// The JSON the REST layer answers with for stored objects. Times are ISO-8601 local date-times
// ("2022-03-10T12:15:50"); what only the server needs (a project's switcher properties, a device's components
// and project, a preset's raw preview bytes and project) is never written.
namespace tavo::db {

records::Json toJson(const AutoCutDBO& autoCut);
records::Json toJson(const DeviceEntity& device);
records::Json toJson(const PresetEntity& preset);
// Reads the lists the repository did not load.
records::Json toJson(const ProjectEntity& project);
records::Json toJson(const ProjectSummary& summary);

}  // namespace tavo::db
