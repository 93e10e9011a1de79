/*
 * Builds the texts, hashes and JSON payloads of the automatic cutting events. getMsg gives the
 * line for people, while toString gives a fixed "Name{field=value}" form for the log. The
 * functions only read the event's own immutable fields, so they can be called in any order.
 */
#include "autocut/events/auto_cut_event.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/java_text.h"

namespace tavo::autocut {
namespace {

// std::to_string would print a bool as 1 or 0.
std::string flag(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// Names come from the EnumNames table beside the enumeration, so a new constant needs a row there
// as well.
std::string toString(AutoCutEventType type) {
  return std::string(core::enumName(type, "?"));
}

std::string AudioEvent::getMsg() const {
  // Works on a copy, lower-cased character by character; underscores stay, so
  // CHILD_SPEECH_KID_SPEAKING reads "child_speech_kid_speaking". The unsigned char parameter
  // matters because std::tolower is undefined for negative values.
  std::string name(detection::audio::toString(label_));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "Detected " + name + (dominantSpeaker_ ? " (dominant)" : "");
}

std::string AudioEvent::toString() const {
  return "AudioEvent{label=" + std::string(detection::audio::toString(label_)) +
         ", deviceId=" + std::to_string(deviceId_) + ", dominantSpeaker=" + flag(dominantSpeaker_) + "}";
}

// Mixes the same three fields that operator== compares and leaves the timestamp out, so equal
// events hash alike. A field added to one must be added to the other.
std::size_t AudioEvent::hashCode() const {
  std::size_t hash = std::hash<std::size_t>()(detection::audio::ordinal(label_));
  hash = hash * 31 + std::hash<std::int64_t>()(deviceId_);
  return hash * 31 + (dominantSpeaker_ ? 1 : 0);
}

std::string CutEvent::toString() const {
  // A missing descriptor prints as null, the same as a descriptor whose text is "null".
  return "CutEvent{switcherDescriptor=" + switcherState_.switcherDescriptor.value_or("null") + ", cameraName='" +
         switcherState_.cameraName + "'}";
}

std::string HeadTrackingReadinessEvent::getMsg() const {
  return std::string("Head tracking readiness ") + (ready_ ? "ready" : "not ready");
}

std::string HeadTrackingReadinessEvent::toString() const {
  return "HeadTrackingReadinessEvent{deviceId=" + std::to_string(deviceId_) + ", ready=" + flag(ready_) + "}";
}

std::string OverlayStateChangedEvent::getMsg() const {
  return overlayActive_ ? "Overlay active. Blocking cuts." : "No overlay active. Allowing cuts.";
}

std::string OverlayStateChangedEvent::toString() const {
  return "OverlayStateChangedEvent{overlayActive=" + flag(overlayActive_) + "}";
}

std::string PersonTrackingEvent::toString() const {
  return "PersonTrackingEvent{trackingPerson=" + flag(trackingPerson_) + ", speakerFocus=" + flag(speakerFocus_) +
         ", deviceId=" + std::to_string(deviceId_) + "}";
}

std::string PresentationChangedEvent::Payload::toString() const {
  return "Payload[detection=" + std::string(detection::toString(detection)) +
         ", readerState=" + (readerState ? readerState->toString() : std::string("null")) + "]";
}

nlohmann::json PresentationChangedEvent::Payload::toJson() const {
  // Two-element lists that start with a string make nlohmann build an object here. Without a
  // reader state the key stays, with a JSON null as its value.
  return {{"detection", detection::toString(detection)},
          {"readerState", readerState ? readerState->toJson() : nlohmann::json()}};
}

std::string PresentationChangedEvent::getMsg() const {
  switch (detection_) {
    case detection::VideoCutState::CUT: {
      std::string suffix;
      if (readerState_) {
        // The order is a ranking: the first flag set supplies the only suffix. With an exclusion
        // keyword and many words, the text names just the keyword.
        if (readerState_->hasExclusionKeyword) {
          suffix = " [Exclusion Keyword Detected]";
        } else if (readerState_->hasInclusionKeyword) {
          suffix = " [Inclusion Keyword Detected]";
        } else if (readerState_->hasLotsOfNumbers) {
          suffix = " [Lots of Numbers Detected]";
        } else if (readerState_->hasLotsOfWords) {
          suffix = " [Lots of Words Detected]";
        }
      }
      return "Slide changed" + suffix;
    }
    case detection::VideoCutState::ANIMATION:
      return "Presentation or video playing";
    case detection::VideoCutState::BLACK:
    case detection::VideoCutState::NONE:
      return "No change";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // still warn about an unhandled constant.
  return "No change";
}

std::string PresentationChangedEvent::toString() const {
  return "PresentationChangedEvent{deviceId=" + std::to_string(deviceId_) +
         ", detection=" + std::string(detection::toString(detection_)) +
         ", readerState=" + (readerState_ ? readerState_->toString() : std::string("null")) + "}";
}

std::string PresetAppliedEvent::toString() const {
  return "PresetAppliedEvent{deviceId=" + std::to_string(deviceId_) + ", presetId=" + std::to_string(presetId_) + "}";
}

}  // namespace tavo::autocut
