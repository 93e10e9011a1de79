/*
 * Reads a project's device and preset lists on first access and computes its hash. The add methods
 * go through the same getters, so appending to an unread list reads it first.
 */
#include "db/project_entity.h"

namespace tavo::db {

template <typename Entity>
std::vector<Entity>& ProjectEntity::loaded(Children<Entity>& children) {
  // The ids are noted before a caller can change the list, so that a save can tell what was taken
  // out. If load throws, the list still counts as unread and the next access tries again.
  if (!children.loaded) {
    children.list = children.load();
    children.storedIds.clear();
    for (const auto& child : children.list) children.storedIds.push_back(*child.getId());
    children.loaded = true;
    children.load = nullptr;
  }
  return children.list;
}

// The header's inline getters call this template, so both instantiations must be emitted here to
// link.
template std::vector<DeviceEntity>& ProjectEntity::loaded(Children<DeviceEntity>&);
template std::vector<PresetEntity>& ProjectEntity::loaded(Children<PresetEntity>&);

DeviceEntity& ProjectEntity::addDevice(DeviceEntity device) {
  device.setProjectId(getId());
  // The returned reference holds only until the list grows again.
  return getDevices().emplace_back(std::move(device));
}

PresetEntity& ProjectEntity::addPreset(PresetEntity preset) {
  preset.setProjectId(getId());
  return getPresets().emplace_back(std::move(preset));
}

}  // namespace tavo::db

std::size_t std::hash<tavo::db::ProjectEntity>::operator()(const tavo::db::ProjectEntity& project) const {
  auto combine = [](std::size_t h, std::size_t part) { return 31 * h + part; };
  auto time = [](const std::optional<tavo::db::LocalDateTime>& t) {
    return t ? std::hash<std::int64_t>{}(t->time_since_epoch().count()) : 0;
  };
  std::size_t h = 1;
  h = combine(h, project.getId() ? std::hash<std::int64_t>{}(*project.getId()) : 0);
  h = combine(h, time(project.getCreated()));
  h = combine(h, time(project.getUpdated()));
  h = combine(h, std::hash<std::string>{}(project.getName()));
  return h;
}
