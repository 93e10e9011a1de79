#include "db/entity_json.h"

#include "db/preset_json.h"

namespace tavo::db {
namespace {

Json time(const std::optional<LocalDateTime>& value) {
  return value ? Json(formatIsoLocalDateTime(*value)) : Json();
}

// The four keys every stored object starts with.
Json baseJson(const UserModifiableEntity& entity) {
  Json json = Json::object();
  json["id"] = entity.getId() ? Json(*entity.getId()) : Json();
  json["name"] = entity.getName();
  json["created"] = time(entity.getCreated());
  json["updated"] = time(entity.getUpdated());
  return json;
}

}  // namespace

Json toJson(const AutoCutDBO& autoCut) {
  Json json = Json::object();
  json["style"] = std::string(enumName(autoCut.getStyle()));
  json["stageEnabled"] = autoCut.isStageEnabled();
  json["presentationEnabled"] = autoCut.isPresentationEnabled();
  json["pipEnabled"] = autoCut.isPipEnabled();
  json["speakerEnabled"] = autoCut.isSpeakerEnabled();
  json["audienceEnabled"] = autoCut.isAudienceEnabled();
  json["keepSpeaker"] = autoCut.isKeepSpeaker();
  json["keepPresentation"] = autoCut.isKeepPresentation();
  json["presetDelay"] = autoCut.getPresetDelay();
  json["lockedTime"] = writeValue(autoCut.getLockedTime());
  json["stageSchedulingPolicy"] = std::string(enumName(autoCut.getStageSchedulingPolicy()));
  json["disableOnManualCut"] = autoCut.isDisableOnManualCut();
  json["waitForHeadTrackingReadiness"] = autoCut.isWaitForHeadTrackingReadiness();
  return json;
}

Json toJson(const DeviceEntity& device) {
  Json json = baseJson(device);
  json["switcherInput"] = device.getSwitcherInput() ? Json(*device.getSwitcherInput()) : Json();
  return json;
}

Json toJson(const PresetEntity& preset) {
  Json json = baseJson(preset);
  Json commands = Json::array();
  for (const auto& command : preset.getCommands()) commands.push_back(toJson(command));
  json["commands"] = std::move(commands);
  Json metadata = Json::object();
  for (const auto& [key, value] : preset.getMetadata()) metadata[key] = value;
  json["metadata"] = std::move(metadata);
  json["previewBase64"] = preset.getPreviewBase64();
  return json;
}

Json toJson(const ProjectEntity& project) {
  Json json = baseJson(project);
  Json devices = Json::array();
  for (const auto& device : project.getDevices()) devices.push_back(toJson(device));
  json["devices"] = std::move(devices);
  Json presets = Json::array();
  for (const auto& preset : project.getPresets()) presets.push_back(toJson(preset));
  json["presets"] = std::move(presets);
  json["autoCut"] = toJson(project.getAutoCut());
  json["switcherType"] = project.getSwitcherType() ? Json(std::string(enumName(*project.getSwitcherType()))) : Json();
  return json;
}

Json toJson(const ProjectSummary& summary) {
  Json json = Json::object();
  json["id"] = summary.id;
  json["name"] = summary.name;
  json["created"] = formatIsoLocalDateTime(summary.created);
  json["updated"] = formatIsoLocalDateTime(summary.updated);
  json["deviceCount"] = summary.deviceCount;
  return json;
}

}  // namespace tavo::db
