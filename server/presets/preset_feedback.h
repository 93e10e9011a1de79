#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace tavo::presets {

// What became of one command of an executed preset: an execution answers one feedback per command, in the
// preset's order. Shown to the user as it is.
struct PresetFeedback {
  bool successful = false;
  std::string message;

  bool operator==(const PresetFeedback&) const = default;

  // "PresetFeedback[successful=true, message=Camera moved to position]".
  std::string toString() const;
  nlohmann::ordered_json toJson() const { return {{"successful", successful}, {"message", message}}; }

  static PresetFeedback success(std::string message) { return {true, std::move(message)}; }
  static PresetFeedback failure(std::string message) { return {false, std::move(message)}; }
};

inline const PresetFeedback kCameraIsLiveFeedback{false, "Camera is live"};
inline const PresetFeedback kPanoramaCaptureActiveFeedback{false, "Panorama capture is active"};

nlohmann::ordered_json toJson(const std::vector<PresetFeedback>& feedback);

}  // namespace tavo::presets
