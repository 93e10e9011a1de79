/*
 * Builds the JSON of stored objects from the inside out: a project's object contains those of its
 * devices, presets and auto cut settings, each made by its own overload. Devices, presets and
 * projects start from baseJson and add their own keys. Every key is set by hand, so a field added
 * to an entity stays out of the answer until it is written here.
 */
#include "db/entity_json.h"

#include "db/preset_json.h"

namespace tavo::db {
namespace {

// An absent time becomes JSON null, because a default-constructed Json value is null; the key
// itself is still written.
records::Json time(const std::optional<LocalDateTime>& value) {
  return value ? records::Json(formatIsoLocalDateTime(*value)) : records::Json();
}

// The four keys every stored object starts with.
records::Json baseJson(const UserModifiableEntity& entity) {
  records::Json json = records::Json::object();
  // An entity that has not been stored yet has no id and gets null here.
  json["id"] = entity.getId() ? records::Json(*entity.getId()) : records::Json();
  json["name"] = entity.getName();
  json["created"] = time(entity.getCreated());
  json["updated"] = time(entity.getUpdated());
  return json;
}

}  // namespace

records::Json toJson(const AutoCutDBO& autoCut) {
  records::Json json = records::Json::object();
  // Enums are written as the text enumName gives, so renaming a value there changes what clients
  // receive.
  json["style"] = std::string(records::enumName(autoCut.getStyle()));
  json["stageEnabled"] = autoCut.isStageEnabled();
  json["presentationEnabled"] = autoCut.isPresentationEnabled();
  json["pipEnabled"] = autoCut.isPipEnabled();
  json["speakerEnabled"] = autoCut.isSpeakerEnabled();
  json["audienceEnabled"] = autoCut.isAudienceEnabled();
  json["keepSpeaker"] = autoCut.isKeepSpeaker();
  json["keepPresentation"] = autoCut.isKeepPresentation();
  json["presetDelay"] = autoCut.getPresetDelay();
  json["lockedTime"] = records::writeValue(autoCut.getLockedTime());
  json["stageSchedulingPolicy"] = std::string(records::enumName(autoCut.getStageSchedulingPolicy()));
  json["disableOnManualCut"] = autoCut.isDisableOnManualCut();
  json["waitForHeadTrackingReadiness"] = autoCut.isWaitForHeadTrackingReadiness();
  return json;
}

records::Json toJson(const DeviceEntity& device) {
  records::Json json = baseJson(device);
  // A row that was never saved has none; it is written as the empty text that a new device shows.
  json["switcherInput"] = device.getSwitcherInput().value_or("");
  return json;
}

records::Json toJson(const PresetEntity& preset) {
  records::Json json = baseJson(preset);
  // Created as an array up front, so a preset without commands gives [] and not null; the metadata
  // object below is started as an object for the same reason.
  records::Json commands = records::Json::array();
  for (const auto& command : preset.getCommands()) commands.push_back(toJson(command));
  json["commands"] = std::move(commands);
  records::Json metadata = records::Json::object();
  for (const auto& [key, value] : preset.getMetadata()) metadata[key] = value;
  json["metadata"] = std::move(metadata);
  json["previewBase64"] = preset.getPreviewBase64();
  return json;
}

records::Json toJson(const ProjectEntity& project) {
  records::Json json = baseJson(project);
  // As with commands, a project without devices or presets gives empty arrays.
  records::Json devices = records::Json::array();
  for (const auto& device : project.getDevices()) devices.push_back(toJson(device));
  json["devices"] = std::move(devices);
  records::Json presets = records::Json::array();
  for (const auto& preset : project.getPresets()) presets.push_back(toJson(preset));
  json["presets"] = std::move(presets);
  json["autoCut"] = toJson(project.getAutoCut());
  // The key is present even when no switcher type is set, with null as its value.
  json["switcherType"] = project.getSwitcherType()
                             ? records::Json(std::string(records::enumName(*project.getSwitcherType())))
                             : records::Json();
  return json;
}

// A summary is no entity, so it does not go through baseJson; its times are always there and need
// no null case. It carries the number of devices in place of the list.
records::Json toJson(const ProjectSummary& summary) {
  records::Json json = records::Json::object();
  json["id"] = summary.id;
  json["name"] = summary.name;
  json["created"] = formatIsoLocalDateTime(summary.created);
  json["updated"] = formatIsoLocalDateTime(summary.updated);
  json["deviceCount"] = summary.deviceCount;
  return json;
}

}  // namespace tavo::db
