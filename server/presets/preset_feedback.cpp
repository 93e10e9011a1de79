/*
 * Defines the shared refusal feedbacks and writes feedback out as text and JSON.
 */
#include "presets/preset_feedback.h"

#include <ostream>

namespace tavo::presets {
namespace {

// The feedbacks below store a pointer to these strings, not a copy. Defined above them in the same
// file, the strings are built first and destroyed last.
const std::string kCameraIsLive = "Camera is live";
const std::string kPanoramaCaptureActive = "Panorama capture is active";

}  // namespace

const PresetFeedback kCameraIsLiveFeedback{false, FeedbackText::shared(kCameraIsLive)};
const PresetFeedback kPanoramaCaptureActiveFeedback{false, FeedbackText::shared(kPanoramaCaptureActive)};

std::ostream& operator<<(std::ostream& out, const FeedbackText& text) {
  return out << text.str();
}

std::string PresetFeedback::toString() const {
  return std::string("PresetFeedback[successful=") + (successful ? "true" : "false") + ", message=" + message.str() +
         "]";
}

nlohmann::ordered_json toJson(const std::vector<PresetFeedback>& feedback) {
  // Started as an array so that an empty list gives [] and not null.
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : feedback) list.push_back(entry.toJson());
  return list;
}

}  // namespace tavo::presets
