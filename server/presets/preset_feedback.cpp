#include "presets/preset_feedback.h"

namespace tavo::presets {

std::string PresetFeedback::toString() const {
  return std::string("PresetFeedback[successful=") + (successful ? "true" : "false") + ", message=" + message + "]";
}

nlohmann::ordered_json toJson(const std::vector<PresetFeedback>& feedback) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : feedback) list.push_back(entry.toJson());
  return list;
}

}  // namespace tavo::presets
