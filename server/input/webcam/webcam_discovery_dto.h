#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "input/webcam/webcam_input_descriptor.h"

namespace tavo::input {

// One local camera found by discovery: its descriptor as the camera runs, a JPEG preview as a data URL and the
// capture backend's name. The REST discovery resource answers a list of them as JSON.
struct WebcamDiscoveryDto {
  WebcamInputDescriptor descriptor;
  std::optional<std::string> previewImage;
  std::optional<std::string> backendName;

  bool operator==(const WebcamDiscoveryDto&) const = default;

  // "WebcamDiscoveryDto[descriptor=WebcamInputDescriptor[...], previewImage=null, backendName=V4L2]".
  std::string toString() const;
};

// {"descriptor": {...}, "previewImage": text or null, "backendName": text or null}.
void to_json(nlohmann::ordered_json& json, const WebcamDiscoveryDto& dto);

}  // namespace tavo::input
