/*
 * Turns devices into the JSON that the REST endpoints answer with and reads the JSON body of a
 * device update. Outgoing data is first copied from the device by fromDevice and then written by
 * to_json. Incoming data passes through fromJson, which checks the kind of each known member but
 * leaves the meaning of the values to the caller.
 */
#include "rest/devices/device_dto.h"

#include <stdexcept>

#include "rest/devices/component_secrets.h"

namespace tavo::rest {
namespace {

// A default-constructed JSON value is null, so the key stays in the answer without a text. Empty
// text stays "".
nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

std::string textOrNull(const std::optional<std::string>& text) {
  return text ? *text : "null";
}

// The member as text, none when it is missing or null.
std::optional<std::string> optionalTextMember(const nlohmann::ordered_json& json, const char* key) {
  auto found = json.find(key);
  // Null reads like a missing key, so sending null changes nothing; only "" gets through as an
  // empty value.
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
  return found->get<std::string>();
}

}  // namespace

DeviceDto DeviceDto::fromDevice(const devices::Device& device) {
  return DeviceDto{device.getId(), device.getName(), device.getSwitcherInput(), device.getComponentPatch(),
                   device.getComponentFeedback()};
}

void to_json(nlohmann::ordered_json& json, const DeviceDto& device) {
  auto feedback = nlohmann::ordered_json::object();
  // The map is sorted by id, so the keys come out in the order of the enum, not of installation.
  for (const auto& [id, value] : device.feedback) feedback[std::string(devices::componentIdName(id))] = value;
  json = nlohmann::ordered_json::object();
  json["id"] = device.id;
  json["name"] = device.name;
  json["switcherInput"] = optionalText(device.switcherInput);
  json["components"] = withoutSecrets(device.components.toJson());
  json["feedback"] = std::move(feedback);
}

DeviceSummaryDto DeviceSummaryDto::fromDevice(const devices::Device& device) {
  return DeviceSummaryDto{device.getId(), device.getName(), device.getSwitcherInput()};
}

void to_json(nlohmann::ordered_json& json, const DeviceSummaryDto& device) {
  json = nlohmann::ordered_json::object();
  json["id"] = device.id;
  json["name"] = device.name;
  json["switcherInput"] = optionalText(device.switcherInput);
}

UpdateDeviceRequest UpdateDeviceRequest::fromJson(const nlohmann::ordered_json& json,
                                                  const devices::ComponentSettingsReader& reader) {
  // find() on an array or a number simply finds nothing, so without this check such a body would
  // pass as an empty update.
  if (!json.is_object()) throw std::invalid_argument("A device update must be a JSON object");
  UpdateDeviceRequest request;
  request.name = optionalTextMember(json, "name");
  request.switcherInput = optionalTextMember(json, "switcherInput");
  if (auto patch = json.find("patch"); patch != json.end() && !patch->is_null()) {
    request.patch = devices::ComponentPatchDto::fromJson(*patch, reader);
  }
  if (auto uninstall = json.find("uninstall"); uninstall != json.end() && !uninstall->is_null()) {
    if (!uninstall->is_boolean()) throw std::invalid_argument("\"uninstall\" must be a boolean");
    request.uninstall = uninstall->get<bool>();
  }
  return request;
}

// The body {"name": "Cam 1"} gives UpdateDeviceRequest[name=Cam 1, switcherInput=null, patch=null,
// uninstall=null]; an uninstall that was sent as false shows as false.
std::string UpdateDeviceRequest::toString() const {
  return "UpdateDeviceRequest[name=" + textOrNull(name) + ", switcherInput=" + textOrNull(switcherInput) +
         ", patch=" + (patch ? patch->toString() : "null") +
         ", uninstall=" + (uninstall ? (*uninstall ? "true" : "false") : "null") + "]";
}

}  // namespace tavo::rest
