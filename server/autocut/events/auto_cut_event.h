#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "autocut/auto_cut_switcher_state.h"
#include "core/enum_names.h"
#include "detection/audio/audio_label.h"
#include "detection/presentation_reader_state.h"
#include "detection/video_cut_state.h"

namespace tavo::autocut {

// What an event tells automatic cutting; the constant names are the `type` the browser receives.
enum class AutoCutEventType {
  CUT,
  STATE_CHANGED,
  PRESENTATION_CHANGED,
  PERSON_TRACKING_CHANGED,
  AUDIO_CHANGED,
  DEBUG,
  PRESET_APPLIED,
  HEAD_TRACKING_READINESS_CHANGED,
  OVERLAY_STATE_CHANGED
};
std::string toString(AutoCutEventType type);

// One thing that happened, as the devices and automatic cutting itself report it: its wall-clock instant, the
// device it concerns (-1 for none), its type, a line for people and an optional payload for the browser.
// Immutable; shared as std::shared_ptr<const AutoCutEvent>. Compared by identity unless a class says otherwise.
class AutoCutEvent {
 public:
  virtual ~AutoCutEvent() = default;

  std::chrono::system_clock::time_point timestamp() const { return timestamp_; }
  virtual std::int64_t deviceId() const { return -1; }
  virtual std::string getMsg() const = 0;
  virtual std::optional<nlohmann::json> getPayload() const { return std::nullopt; }
  virtual AutoCutEventType getType() const = 0;
  // The form of the "New event: " log line.
  virtual std::string toString() const = 0;

 protected:
  AutoCutEvent() : timestamp_(std::chrono::system_clock::now()) {}

 private:
  std::chrono::system_clock::time_point timestamp_;
};

using AutoCutEventPtr = std::shared_ptr<const AutoCutEvent>;

// A sound class heard on a device; `label` is the class's constant name ("SPEECH"). Equal by value, without the
// instant, so that its producer can drop repeats.
class AudioEvent final : public AutoCutEvent {
 public:
  AudioEvent(detection::audio::AudioLabel label, std::int64_t deviceId, bool dominantSpeaker)
      : label_(label), deviceId_(deviceId), dominantSpeaker_(dominantSpeaker) {}
  detection::audio::AudioLabel label() const { return label_; }
  bool dominantSpeaker() const { return dominantSpeaker_; }

  std::int64_t deviceId() const override { return deviceId_; }
  std::string getMsg() const override;
  std::optional<nlohmann::json> getPayload() const override { return nlohmann::json(dominantSpeaker_); }
  AutoCutEventType getType() const override { return AutoCutEventType::AUDIO_CHANGED; }
  std::string toString() const override;

  bool operator==(const AudioEvent& other) const {
    return label_ == other.label_ && deviceId_ == other.deviceId_ && dominantSpeaker_ == other.dominantSpeaker_;
  }
  std::size_t hashCode() const;

 private:
  detection::audio::AudioLabel label_;
  std::int64_t deviceId_;
  bool dominantSpeaker_;
};

// The switcher's programme changed.
class CutEvent final : public AutoCutEvent {
 public:
  explicit CutEvent(AutoCutSwitcherState switcherState) : switcherState_(std::move(switcherState)) {}
  const AutoCutSwitcherState& switcherState() const { return switcherState_; }

  std::string getMsg() const override { return "Cutting to " + switcherState_.cameraName; }
  AutoCutEventType getType() const override { return AutoCutEventType::CUT; }
  std::string toString() const override;

 private:
  AutoCutSwitcherState switcherState_;
};

// A diagnostic line of the state machine, streamed to the browser only.
class DebugEvent final : public AutoCutEvent {
 public:
  explicit DebugEvent(std::string msg) : msg_(std::move(msg)) {}
  std::string getMsg() const override { return msg_; }
  AutoCutEventType getType() const override { return AutoCutEventType::DEBUG; }
  std::string toString() const override { return "DebugEvent{msg=" + msg_ + "}"; }

 private:
  std::string msg_;
};

// The head tracking of a speaker camera became ready for automatic cutting, or stopped being.
class HeadTrackingReadinessEvent final : public AutoCutEvent {
 public:
  HeadTrackingReadinessEvent(std::int64_t deviceId, bool ready) : deviceId_(deviceId), ready_(ready) {}
  bool ready() const { return ready_; }

  std::int64_t deviceId() const override { return deviceId_; }
  std::string getMsg() const override;
  AutoCutEventType getType() const override { return AutoCutEventType::HEAD_TRACKING_READINESS_CHANGED; }
  std::string toString() const override;

 private:
  std::int64_t deviceId_;
  bool ready_;
};

// An overlay went on or off air; while one is on, automatic cutting does not cut.
class OverlayStateChangedEvent final : public AutoCutEvent {
 public:
  explicit OverlayStateChangedEvent(bool overlayActive) : overlayActive_(overlayActive) {}
  bool overlayActive() const { return overlayActive_; }

  std::string getMsg() const override;
  AutoCutEventType getType() const override { return AutoCutEventType::OVERLAY_STATE_CHANGED; }
  std::string toString() const override;

 private:
  bool overlayActive_;
};

// A speaker camera found or lost its person; speakerFocus while its lecture director is at the blackboard.
class PersonTrackingEvent final : public AutoCutEvent {
 public:
  PersonTrackingEvent(bool trackingPerson, bool speakerFocus, std::int64_t deviceId)
      : trackingPerson_(trackingPerson), speakerFocus_(speakerFocus), deviceId_(deviceId) {}
  bool trackingPerson() const { return trackingPerson_; }
  bool speakerFocus() const { return speakerFocus_; }

  std::int64_t deviceId() const override { return deviceId_; }
  std::string getMsg() const override { return trackingPerson_ ? "Person found" : "Person lost"; }
  AutoCutEventType getType() const override { return AutoCutEventType::PERSON_TRACKING_CHANGED; }
  std::string toString() const override;

 private:
  bool trackingPerson_;
  bool speakerFocus_;
  std::int64_t deviceId_;
};

// What text reading found on a slide: the presentation analyser's own record, below the device core.
using PresentationReaderState = detection::PresentationReaderState;

// The presentation analyser's verdict changed.
class PresentationChangedEvent final : public AutoCutEvent {
 public:
  struct Payload {
    detection::VideoCutState detection;
    std::optional<PresentationReaderState> readerState;
    bool operator==(const Payload&) const = default;
    std::string toString() const;
    nlohmann::json toJson() const;
  };

  PresentationChangedEvent(std::int64_t deviceId, detection::VideoCutState detection,
                           std::optional<PresentationReaderState> readerState)
      : deviceId_(deviceId), detection_(detection), readerState_(std::move(readerState)) {}
  detection::VideoCutState detection() const { return detection_; }
  const std::optional<PresentationReaderState>& readerState() const { return readerState_; }
  Payload payload() const { return {detection_, readerState_}; }

  std::int64_t deviceId() const override { return deviceId_; }
  std::string getMsg() const override;
  std::optional<nlohmann::json> getPayload() const override { return payload().toJson(); }
  AutoCutEventType getType() const override { return AutoCutEventType::PRESENTATION_CHANGED; }
  std::string toString() const override;

 private:
  std::int64_t deviceId_;
  detection::VideoCutState detection_;
  std::optional<PresentationReaderState> readerState_;
};

// A stored preset has just been applied on the device.
class PresetAppliedEvent final : public AutoCutEvent {
 public:
  PresetAppliedEvent(std::int64_t deviceId, std::int64_t presetId) : deviceId_(deviceId), presetId_(presetId) {}
  std::int64_t presetId() const { return presetId_; }

  std::int64_t deviceId() const override { return deviceId_; }
  std::string getMsg() const override { return "Preset #" + std::to_string(presetId_); }
  AutoCutEventType getType() const override { return AutoCutEventType::PRESET_APPLIED; }
  std::string toString() const override;

 private:
  std::int64_t deviceId_;
  std::int64_t presetId_;
};

// Automatic cutting started or stopped.
class StateEvent final : public AutoCutEvent {
 public:
  explicit StateEvent(bool running) : running_(running) {}
  bool running() const { return running_; }

  std::string getMsg() const override { return std::string("AutoCut is now ") + (running_ ? "running" : "stopped"); }
  AutoCutEventType getType() const override { return AutoCutEventType::STATE_CHANGED; }
  std::string toString() const override {
    return std::string("StateEvent{running=") + (running_ ? "true" : "false") + "}";
  }

 private:
  bool running_;
};

}  // namespace tavo::autocut

namespace tavo::core {

template <>
struct EnumNames<autocut::AutoCutEventType> {
  static constexpr std::string_view kTypeName = "AutoCutEventType";
  static constexpr std::array kValues{
      std::pair{autocut::AutoCutEventType::CUT, std::string_view("CUT")},
      std::pair{autocut::AutoCutEventType::STATE_CHANGED, std::string_view("STATE_CHANGED")},
      std::pair{autocut::AutoCutEventType::PRESENTATION_CHANGED, std::string_view("PRESENTATION_CHANGED")},
      std::pair{autocut::AutoCutEventType::PERSON_TRACKING_CHANGED, std::string_view("PERSON_TRACKING_CHANGED")},
      std::pair{autocut::AutoCutEventType::AUDIO_CHANGED, std::string_view("AUDIO_CHANGED")},
      std::pair{autocut::AutoCutEventType::DEBUG, std::string_view("DEBUG")},
      std::pair{autocut::AutoCutEventType::PRESET_APPLIED, std::string_view("PRESET_APPLIED")},
      std::pair{autocut::AutoCutEventType::HEAD_TRACKING_READINESS_CHANGED,
                std::string_view("HEAD_TRACKING_READINESS_CHANGED")},
      std::pair{autocut::AutoCutEventType::OVERLAY_STATE_CHANGED, std::string_view("OVERLAY_STATE_CHANGED")}};
};

}  // namespace tavo::core
