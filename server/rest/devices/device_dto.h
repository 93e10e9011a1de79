#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "devices/component_feedback.h"
#include "devices/component_id.h"
#include "devices/component_patch_dto.h"
#include "devices/component_settings.h"
#include "devices/device.h"

namespace tavo::rest {

// A device as the REST interface shows it: the device endpoints and the camera controller's home operation
// answer with it. Its JSON never carries a password.
struct DeviceDto {
  std::int64_t id = 0;
  std::string name;
  // Empty text or none: on no switcher input.
  std::optional<std::string> switcherInput;
  // The settings of every installed component in its kind's field.
  devices::ComponentPatchDto components;
  std::map<devices::ComponentId, devices::ComponentFeedback> feedback;

  static DeviceDto fromDevice(const devices::Device& device);

  bool operator==(const DeviceDto&) const = default;
};

// {"id", "name", "switcherInput", "components", "feedback"} in that order; secrets in components are null.
void to_json(nlohmann::ordered_json& json, const DeviceDto& device);

// The short form of a device that the automatic-cutting endpoints list.
struct DeviceSummaryDto {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> switcherInput;

  static DeviceSummaryDto fromDevice(const devices::Device& device);

  bool operator==(const DeviceSummaryDto&) const = default;
};

void to_json(nlohmann::ordered_json& json, const DeviceSummaryDto& device);

// The body of a device update. Every field may be absent: a name or switcher input leaves the device's value
// as it is, no patch leaves the components, and `uninstall` (absent is false) removes the installed kinds that
// the patch leaves empty.
struct UpdateDeviceRequest {
  std::optional<std::string> name;
  std::optional<std::string> switcherInput;
  std::optional<devices::ComponentPatchDto> patch;
  std::optional<bool> uninstall;

  // Reads a JSON object whose keys may be absent or null; unknown keys are ignored. Throws
  // std::invalid_argument, or a JSON error, for values of the wrong kind.
  static UpdateDeviceRequest fromJson(const nlohmann::ordered_json& json,
                                      const devices::ComponentSettingsReader& reader);

  // "UpdateDeviceRequest[name=..., switcherInput=..., patch=..., uninstall=...]" for log lines; passwords masked.
  std::string toString() const;

  bool operator==(const UpdateDeviceRequest&) const = default;
};

}  // namespace tavo::rest
