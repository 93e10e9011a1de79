/*
 * Turns a list of recovered devices into JSON text and back, and defines when two devices count as
 * equal. Encoding and decoding share the keys "id" and "enabledComponents", so a change to one
 * side needs the same change on the other. Decoding is all or nothing: the first bad entry throws
 * and no partial list is returned. Equality and hash both go through the same set of kinds, which
 * keeps them consistent.
 */
#include "startup/recovery_device_dto.h"

#include <bitset>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json_reader.h"

namespace tavo::core {
namespace {

// The enum value is the bit index, so a repeated kind sets the same bit again: INPUT_NDI,
// PERSON_TRACKER, INPUT_NDI gives two bits. A value of kComponentIdCount or more makes set() throw
// std::out_of_range.
std::bitset<devices::kComponentIdCount> kindSet(const std::vector<devices::ComponentId>& kinds) {
  std::bitset<devices::kComponentIdCount> set;
  for (auto kind : kinds) set.set(static_cast<std::size_t>(kind));
  return set;
}

RecoveryDeviceDto readDevice(const nlohmann::json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("A recovered device must be a JSON object");
  RecoveryDeviceDto device;
  auto id = entry.find("id");
  // A missing or null id is accepted and stays 0.
  if (id != entry.end() && !id->is_null()) {
    // Without this check get() would turn 1.5 into 1.
    if (!id->is_number_integer()) throw std::invalid_argument("A recovered device id must be an integer");
    device.id = id->get<std::int64_t>();
  }
  auto kinds = entry.find("enabledComponents");
  if (kinds != entry.end() && !kinds->is_null()) {
    if (!kinds->is_array()) throw std::invalid_argument("enabledComponents must be a JSON array");
    for (const auto& kind : *kinds) {
      if (!kind.is_string()) throw std::invalid_argument("A component kind must be a JSON string");
      device.enabledComponents.push_back(devices::parseComponentId(kind.get<std::string>()));
    }
  }
  return device;
}

}  // namespace

bool RecoveryDeviceDto::operator==(const RecoveryDeviceDto& other) const {
  return id == other.id && kindSet(enabledComponents) == kindSet(other.enabledComponents);
}

std::string RecoveryDeviceDto::toString() const {
  std::string text = "RecoveryDeviceDto[id=" + std::to_string(id) + ", enabledComponents=[";
  for (std::size_t i = 0; i < enabledComponents.size(); ++i) {
    if (i > 0) text += ", ";
    text += devices::componentIdName(enabledComponents[i]);
  }
  return text + "]]";
}

std::string encodeRecoveryDevices(const std::vector<RecoveryDeviceDto>& devices) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& device : devices) {
    auto kinds = nlohmann::ordered_json::array();
    for (auto kind : device.enabledComponents) kinds.push_back(devices::componentIdName(kind));
    // ordered_json keeps insertion order, so "id" comes first; plain json would sort
    // "enabledComponents" before it.
    list.push_back(nlohmann::ordered_json{{"id", device.id}, {"enabledComponents", std::move(kinds)}});
  }
  return list.dump();
}

std::vector<RecoveryDeviceDto> decodeRecoveryDevices(std::string_view json) {
  nlohmann::json list;
  try {
    list = core::readJson(json);
  } catch (const core::MalformedJsonError& error) {
    throw std::invalid_argument(std::string("Unreadable recovery record: ") + error.what());
  }
  if (!list.is_array()) throw std::invalid_argument("The recovery record must be a JSON array");
  std::vector<RecoveryDeviceDto> devices;
  for (const auto& entry : list) devices.push_back(readDevice(entry));
  return devices;
}

}  // namespace tavo::core

std::size_t std::hash<tavo::core::RecoveryDeviceDto>::operator()(const tavo::core::RecoveryDeviceDto& device) const {
  // to_ullong throws std::overflow_error if a bit above the width of unsigned long long is set.
  auto kinds = tavo::core::kindSet(device.enabledComponents).to_ullong();
  return 31 * std::hash<std::int64_t>{}(device.id) + std::hash<unsigned long long>{}(kinds);
}
