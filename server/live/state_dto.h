#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "detection/video_cut_state.h"
#include "geometry/ptz_position.h"

namespace tavo::live {

// Live audio level of a device's audio input, in dBFS: 20 log10 of the RMS of the latest block (0 for an RMS of 1).
struct AudioLevelStateDto {
  std::int64_t deviceId = 0;
  double level = 0.0;
  // Numbers compare as the hash sees them: NaN equals NaN, 0.0 differs from -0.0.
  bool operator==(const AudioLevelStateDto& other) const;

  std::int32_t hashCode() const;
  std::string toString() const;  // "AudioLevelStateDto[deviceId=3, level=-20.5]"
};

// A lecture director's current movement score and whether it holds a reduced shot size.
struct AdaptiveShotSizeStateDto {
  std::int64_t deviceId = 0;
  double score = 0.0;
  bool reduced = false;
  bool operator==(const AdaptiveShotSizeStateDto& other) const;

  std::int32_t hashCode() const;
  std::string toString() const;
};

// One prediction of sound classification: a sound class by its constant name ("SPEECH") and its score.
struct AudioLabelScore {
  std::string label;
  float score = 0.0f;
};

// The sound classes heard on a device's audio, each with its score (0..1), keyed by constant name. The keys'
// order means nothing; a map keeps the JSON stable.
struct AudioLabelEventDto {
  std::int64_t deviceId = 0;
  std::map<std::string, float> labels;
  bool operator==(const AudioLabelEventDto& other) const;

  // One entry per prediction, whatever its score: thresholds are the producer's. Throws std::invalid_argument
  // when a label appears twice.
  static AudioLabelEventDto fromPredictions(std::int64_t deviceId, const std::vector<AudioLabelScore>& predictions);

  std::int32_t hashCode() const;
  std::string toString() const;  // "AudioLabelEventDto[deviceId=3, labels={MUSIC=0.15, SPEECH=0.8}]"
};

// The switcher input a positional trigger put on programme when it fired.
struct PositionalTriggerStateDto {
  std::int64_t deviceId = 0;
  std::string switcherInput;
  bool operator==(const PositionalTriggerStateDto&) const = default;

  static PositionalTriggerStateDto triggered(std::int64_t deviceId, std::string switcherInput) {
    return {deviceId, std::move(switcherInput)};
  }
  std::string toString() const;
};

// A framer's crop window as picture fractions, corners (x1, y1) and (x2, y2). The framer's own factory sits
// beside the framer.
struct CropFrameDto {
  std::int64_t deviceId = 0;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  bool operator==(const CropFrameDto&) const = default;

  static CropFrameDto empty(std::int64_t deviceId) { return CropFrameDto{deviceId}; }
  // The crop whose left and top edges are (left, top), of that width and height.
  static CropFrameDto fromCrop(std::int64_t deviceId, double left, double top, double width, double height) {
    return {deviceId, left, top, left + width, top + height};
  }
  std::string toString() const;
};

// One smoothed box of a tracked subject, picture fractions; timeNotSeenNanos is 0 while the box is seen, else
// the time since the frame in which it was first missed.
struct TrackingBoundingBoxDto {
  float xmin = 0.0f;
  float xmax = 0.0f;
  float ymin = 0.0f;
  float ymax = 0.0f;
  float score = 0.0f;
  std::int64_t timeNotSeenNanos = 0;
  bool operator==(const TrackingBoundingBoxDto&) const = default;

  std::string toString() const;
};

// One smoothed point of a tracked subject and its smoothed change per update.
struct TrackingPointDto {
  double x = 0.0;
  double y = 0.0;
  double velocityX = 0.0;
  double velocityY = 0.0;
  bool operator==(const TrackingPointDto&) const = default;

  std::string toString() const;
};

// The camera positions that pointed at a subject lately: the last one and the extremes of the recent window.
struct SlidingPTZPositionDto {
  geometry::PTZPosition currentPosition;
  double minPan = 0.0;
  double maxPan = 0.0;
  double minTilt = 0.0;
  double maxTilt = 0.0;
  bool operator==(const SlidingPTZPositionDto&) const = default;

  std::string toString() const;
};

// One tracked person as the browser draws it.
struct PersonDto {
  std::int32_t id = 0;
  TrackingBoundingBoxDto body;
  TrackingBoundingBoxDto head;
  TrackingBoundingBoxDto face;
  TrackingPointDto trackingPoint;
  bool target = false;
  std::string headDirection = "FORWARD";  // constant name
  std::optional<std::int64_t> faceId;
  std::optional<std::string> faceIdName;
  bool isFaceVisible = false;
  std::optional<SlidingPTZPositionDto> ptzPosition;
  std::int32_t identityId = 0;
  bool operator==(const PersonDto&) const = default;

  std::string toString() const;
};

// Everything a device's person tracker holds after one frame, in the tracker's order. The factory that reads a
// tracker sits beside the tracker component.
struct PersonTrackerStateDto {
  std::int64_t deviceId = 0;
  // The pixel size of the frame; none only in the empty message.
  std::optional<std::int32_t> frameWidth;
  std::optional<std::int32_t> frameHeight;
  std::vector<PersonDto> persons;
  bool operator==(const PersonTrackerStateDto&) const = default;

  // Clears the browser's overlay: no persons and no frame size.
  static PersonTrackerStateDto empty(std::int64_t deviceId) { return {deviceId, std::nullopt, std::nullopt, {}}; }
  std::string toString() const;
};

// One tracked horse; `target` is the track's own flag.
struct HorseDto {
  std::int32_t id = 0;
  TrackingBoundingBoxDto box;
  TrackingPointDto trackingPoint;
  bool target = false;
  std::optional<SlidingPTZPositionDto> ptzPosition;
  bool operator==(const HorseDto&) const = default;

  std::string toString() const;
};

struct HorseTrackerStateDto {
  std::int64_t deviceId = 0;
  std::vector<HorseDto> horses;
  bool operator==(const HorseTrackerStateDto&) const = default;

  static HorseTrackerStateDto empty(std::int64_t deviceId) { return {deviceId, {}}; }
  std::string toString() const;
};

// How hard each border of a director's limits brakes the camera, 0 (not at all) to 1 (at or beyond it).
struct BorderBrakeStateDto {
  std::int64_t deviceId = 0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
  double left = 0.0;
  bool operator==(const BorderBrakeStateDto&) const = default;

  // Hides the brakes.
  static BorderBrakeStateDto empty(std::int64_t deviceId) { return BorderBrakeStateDto{deviceId}; }
  // From the relative distances to each border; all 0 without limits, whatever the distances.
  static BorderBrakeStateDto fromRelativeDistances(std::int64_t deviceId, bool hasLimits, double top, double right,
                                                   double bottom, double left);
  // clamp(1 - distance / 0.2, 0, 1): no brake from 0.2 away, full brake at the border and beyond.
  static double brake(double relativeDistance);
  std::string toString() const;
};

// Whether the head-tracking director counts its framing as stable.
struct FramingStableStateDto {
  std::int64_t deviceId = 0;
  bool enabled = false;
  bool operator==(const FramingStableStateDto&) const = default;

  std::string toString() const;
};

// Whether a device's head tracker is in steady mode.
struct SteadyModeStateDto {
  std::int64_t deviceId = 0;
  bool enabled = false;
  bool operator==(const SteadyModeStateDto&) const = default;

  std::string toString() const;
};

// What the horse-tracking director's adaptive sensitivity computed last.
struct HorseTrackingDirectorStateDto {
  std::int64_t deviceId = 0;
  double lastMaxSpeed = 0.0;
  double lastSensitivityMultiplier = 0.0;
  double lastOutputSensitivity = 0.0;
  bool operator==(const HorseTrackingDirectorStateDto&) const = default;

  std::string toString() const;
};

// The cut state the presentation analysis sees.
struct VideoCutStateDto {
  std::int64_t deviceId = 0;
  detection::VideoCutState state = detection::VideoCutState::NONE;
  bool operator==(const VideoCutStateDto&) const = default;

  static VideoCutStateDto fromState(std::int64_t deviceId, detection::VideoCutState state) { return {deviceId, state}; }
  static VideoCutStateDto empty(std::int64_t deviceId) { return {deviceId, detection::VideoCutState::NONE}; }
  std::string toString() const;
};

// One event of automatic cutting: a cut, a sound, a start or stop. `type` is the event type's constant name;
// deviceId -1 for events of no device; timestamp in milliseconds since the epoch; payload null for most events.
struct AutoCutEventDto {
  std::int64_t deviceId = -1;
  std::int64_t timestamp = 0;
  std::string type;
  std::string msg;
  std::optional<nlohmann::json> payload;
  bool operator==(const AutoCutEventDto&) const = default;
};

// The shot on air and its timing phase: `state` is STAGE, SPEAKER, PIP, PRESENTATION or AUDIENCE (none when the
// machine reports no shot); the times are seconds, -1.0 while no timer runs.
struct AutoCutStateDto {
  std::optional<std::string> state;
  std::optional<std::string> subState;
  double scheduledTime = -1.0;
  double remainingTime = -1.0;
  bool operator==(const AutoCutStateDto&) const = default;
};

// A shot as the browser names it: kind PRESET or DEVICE, the preset's or device's id, its display name.
struct ShotDescriptorDto {
  std::string kind;
  std::int64_t id = 0;
  std::string name;
  bool operator==(const ShotDescriptorDto&) const = default;
};

// The shots live now; timestamp in milliseconds since the epoch.
struct AutoCutShotStateDto {
  std::int64_t timestamp = 0;
  std::vector<ShotDescriptorDto> liveShots;
  bool operator==(const AutoCutShotStateDto&) const = default;
};

// One record of the live-state stream; its JSON `target` says which.
using StateDto = std::variant<AudioLevelStateDto, PositionalTriggerStateDto, CropFrameDto, AdaptiveShotSizeStateDto,
                              AudioLabelEventDto, PersonTrackerStateDto, HorseTrackerStateDto, BorderBrakeStateDto,
                              FramingStableStateDto, SteadyModeStateDto, HorseTrackingDirectorStateDto,
                              VideoCutStateDto, AutoCutEventDto, AutoCutStateDto, AutoCutShotStateDto>;

// "audioLevel", "positionalTrigger", "frame", "personTracker", ...: the record kind's discriminator.
std::string stateTarget(const StateDto& state);
// {"target": ..., then the record's fields in order}; a component without a value is null. A level of negative infinity
// (silence) is written -200.0, as JSON has no infinity. Label scores, box edges and box scores are doubles holding the
// float's own shortest decimal, so that a Java-style writer prints "0.15" rather than the widened float.
nlohmann::ordered_json toJson(const StateDto& state);

}  // namespace tavo::live
