/*
 * Holds a component's settings as plain JSON, tagged with the component kind. The constructor
 * admits only JSON objects; text output goes through a masking copy, while comparison and hashing
 * work on the real values with sorted keys.
 */
#include "devices/raw_component_settings.h"

#include <algorithm>
#include <cctype>

namespace tavo::devices {
namespace {

bool isPasswordKey(std::string key) {
  // The cast to unsigned char matters because std::tolower is undefined for negative values.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key == "pass" || key == "password" || key == "passwd" || key == "secret";
}

nlohmann::ordered_json masked(const nlohmann::ordered_json& json) {
  if (json.is_array()) {
    auto copy = nlohmann::ordered_json::array();
    for (const auto& item : json) copy.push_back(masked(item));
    return copy;
  }
  if (!json.is_object()) return json;
  auto copy = nlohmann::ordered_json::object();
  for (const auto& [key, value] : json.items()) {
    // A matching key hides its whole value, even an object or array, but null stays visible.
    // {"auth":{"Secret":5}} becomes {"auth":{"Secret":"****"}}.
    copy[key] = isPasswordKey(key) && !value.is_null() ? nlohmann::ordered_json("****") : masked(value);
  }
  return copy;
}

// Sorted keys, so that equal values hash equally whatever order their source had.
std::string canonicalText(const nlohmann::ordered_json& json) {
  // Invalid UTF-8 is replaced, where the default handler would throw.
  return nlohmann::json(json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

RawComponentSettings::RawComponentSettings(ComponentId kind, nlohmann::ordered_json json)
    : kind_(kind), json_(std::move(json)) {
  if (!json_.is_object()) {
    throw std::invalid_argument("Settings of " + std::string(settingsKey(kind)) + " must be a JSON object");
  }
}

std::string RawComponentSettings::toString() const {
  return std::string(typeName()) + masked(json_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool RawComponentSettings::equals(const ComponentSettings& other) const {
  const auto* raw = dynamic_cast<const RawComponentSettings*>(&other);
  // Converting sorts the object keys, so their order does not matter; the order of array items
  // does.
  return raw != nullptr && raw->kind_ == kind_ && nlohmann::json(raw->json_) == nlohmann::json(json_);
}

std::int32_t RawComponentSettings::hashCode() const {
  // The kind is left out, so equal JSON under two kinds hashes alike and equals() separates them.
  return textHashCode(canonicalText(json_));
}

SettingsPtr RawSettingsReader::readSettings(ComponentId kind, const nlohmann::ordered_json& json) const {
  return std::make_shared<RawComponentSettings>(kind, json);
}

}  // namespace tavo::devices
