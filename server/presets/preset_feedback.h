#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace tavo::presets {

// The text of a feedback. Reads as a string; the preset service's fixed answers are shared rather than copied,
// so answering a successful move allocates nothing for its text.
class FeedbackText {
 public:
  FeedbackText() = default;
  FeedbackText(std::string text) : owned_(std::move(text)) {}  // NOLINT(google-explicit-constructor): a string
  FeedbackText(const char* text) : owned_(text) {}             // NOLINT(google-explicit-constructor)
  // A text that outlives every feedback made of it: a constant.
  static FeedbackText shared(const std::string& text) {
    FeedbackText shared;
    shared.fixed_ = &text;
    return shared;
  }
  static FeedbackText shared(const std::string&&) = delete;  // a temporary would end before its feedbacks

  const std::string& str() const { return fixed_ ? *fixed_ : owned_; }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)

  friend bool operator==(const FeedbackText& a, const FeedbackText& b) { return a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const FeedbackText& text);

 private:
  const std::string* fixed_ = nullptr;
  std::string owned_;
};

// What became of one command of an executed preset: an execution answers one feedback per command, in the
// preset's order. Shown to the user as it is.
struct PresetFeedback {
  bool successful = false;
  FeedbackText message;

  bool operator==(const PresetFeedback&) const = default;

  // "PresetFeedback[successful=true, message=Camera moved to position]".
  std::string toString() const;
  nlohmann::ordered_json toJson() const { return {{"successful", successful}, {"message", message.str()}}; }

  static PresetFeedback success(FeedbackText message) { return {true, std::move(message)}; }
  static PresetFeedback failure(FeedbackText message) { return {false, std::move(message)}; }
};

extern const PresetFeedback kCameraIsLiveFeedback;
extern const PresetFeedback kPanoramaCaptureActiveFeedback;

nlohmann::ordered_json toJson(const std::vector<PresetFeedback>& feedback);

}  // namespace tavo::presets
