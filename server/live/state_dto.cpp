#include "live/state_dto.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::live {
namespace {

constexpr double kSilenceLevel = -200.0;

double asShortestDouble(float value) {
  return core::floatAsShortestDouble(value);
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json boxJson(const TrackingBoundingBoxDto& box) {
  return {{"xmin", asShortestDouble(box.xmin)},   {"xmax", asShortestDouble(box.xmax)},
          {"ymin", asShortestDouble(box.ymin)},   {"ymax", asShortestDouble(box.ymax)},
          {"score", asShortestDouble(box.score)}, {"timeNotSeenNanos", box.timeNotSeenNanos}};
}

nlohmann::ordered_json pointJson(const TrackingPointDto& point) {
  return {{"x", point.x}, {"y", point.y}, {"velocityX", point.velocityX}, {"velocityY", point.velocityY}};
}

nlohmann::ordered_json slidingJson(const std::optional<SlidingPTZPositionDto>& sliding) {
  if (!sliding) return nullptr;
  const auto& current = sliding->currentPosition;
  nlohmann::ordered_json position = {{"pan", current.pan()}, {"tilt", current.tilt()}, {"fov", current.fov()}};
  return {{"currentPosition", std::move(position)},
          {"minPan", sliding->minPan},
          {"maxPan", sliding->maxPan},
          {"minTilt", sliding->minTilt},
          {"maxTilt", sliding->maxTilt}};
}

nlohmann::ordered_json personJson(const PersonDto& person) {
  return {{"id", person.id},
          {"body", boxJson(person.body)},
          {"head", boxJson(person.head)},
          {"face", boxJson(person.face)},
          {"trackingPoint", pointJson(person.trackingPoint)},
          {"target", person.target},
          {"headDirection", person.headDirection},
          {"faceId", orNull(person.faceId)},
          {"faceIdName", orNull(person.faceIdName)},
          {"isFaceVisible", person.isFaceVisible},
          {"ptzPosition", slidingJson(person.ptzPosition)},
          {"identityId", person.identityId}};
}

nlohmann::ordered_json horseJson(const HorseDto& horse) {
  return {{"id", horse.id},
          {"box", boxJson(horse.box)},
          {"trackingPoint", pointJson(horse.trackingPoint)},
          {"target", horse.target},
          {"ptzPosition", slidingJson(horse.ptzPosition)}};
}

std::string cutStateName(detection::VideoCutState state) {
  return std::string(detection::toString(state));
}

// The labels as a map's text form, "{MUSIC=0.15, SPEECH=0.8}".
struct LabelsText {
  const std::map<std::string, float>& labels;
  std::string toString() const {
    std::string text = "{";
    for (const auto& [label, score] : labels) {
      if (text.size() > 1) text += ", ";
      text += label + "=" + core::formatFloat(score);
    }
    return text + "}";
  }
};

struct Writer {
  nlohmann::ordered_json& json;

  void operator()(const AudioLevelStateDto& state) const {
    json["target"] = "audioLevel";
    json["deviceId"] = state.deviceId;
    // Only silence is not finite in practice; JSON would turn it into null.
    json["level"] = std::isfinite(state.level) ? state.level : kSilenceLevel;
  }
  void operator()(const PositionalTriggerStateDto& state) const {
    json["target"] = "positionalTrigger";
    json["deviceId"] = state.deviceId;
    json["switcherInput"] = state.switcherInput;
  }
  void operator()(const CropFrameDto& state) const {
    json["target"] = "frame";
    json["deviceId"] = state.deviceId;
    json["x1"] = state.x1;
    json["y1"] = state.y1;
    json["x2"] = state.x2;
    json["y2"] = state.y2;
  }
  void operator()(const AdaptiveShotSizeStateDto& state) const {
    json["target"] = "adaptiveShotSize";
    json["deviceId"] = state.deviceId;
    json["score"] = state.score;
    json["reduced"] = state.reduced;
  }
  void operator()(const PersonTrackerStateDto& state) const {
    json["target"] = "personTracker";
    json["deviceId"] = state.deviceId;
    json["frameWidth"] = orNull(state.frameWidth);
    json["frameHeight"] = orNull(state.frameHeight);
    auto persons = nlohmann::ordered_json::array();
    for (const auto& person : state.persons) persons.push_back(personJson(person));
    json["persons"] = std::move(persons);
  }
  void operator()(const HorseTrackerStateDto& state) const {
    json["target"] = "horseTracker";
    json["deviceId"] = state.deviceId;
    auto horses = nlohmann::ordered_json::array();
    for (const auto& horse : state.horses) horses.push_back(horseJson(horse));
    json["horses"] = std::move(horses);
  }
  void operator()(const BorderBrakeStateDto& state) const {
    json["target"] = "borderBrake";
    json["deviceId"] = state.deviceId;
    json["top"] = state.top;
    json["right"] = state.right;
    json["bottom"] = state.bottom;
    json["left"] = state.left;
  }
  void operator()(const FramingStableStateDto& state) const {
    json["target"] = "framingStable";
    json["deviceId"] = state.deviceId;
    json["enabled"] = state.enabled;
  }
  void operator()(const SteadyModeStateDto& state) const {
    json["target"] = "steadyMode";
    json["deviceId"] = state.deviceId;
    json["enabled"] = state.enabled;
  }
  void operator()(const HorseTrackingDirectorStateDto& state) const {
    json["target"] = "horseTrackingDirector";
    json["deviceId"] = state.deviceId;
    json["lastMaxSpeed"] = state.lastMaxSpeed;
    json["lastSensitivityMultiplier"] = state.lastSensitivityMultiplier;
    json["lastOutputSensitivity"] = state.lastOutputSensitivity;
  }
  void operator()(const VideoCutStateDto& state) const {
    json["target"] = "videoCut";
    json["deviceId"] = state.deviceId;
    json["state"] = cutStateName(state.state);
  }
  void operator()(const AutoCutEventDto& state) const {
    json["target"] = "autoCutEvent";
    json["deviceId"] = state.deviceId;
    json["timestamp"] = state.timestamp;
    json["type"] = state.type;
    json["msg"] = state.msg;
    json["payload"] = state.payload ? nlohmann::ordered_json(*state.payload) : nlohmann::ordered_json(nullptr);
  }
  void operator()(const AutoCutStateDto& state) const {
    json["target"] = "autoCutState";
    json["state"] = orNull(state.state);
    json["subState"] = orNull(state.subState);
    json["scheduledTime"] = state.scheduledTime;
    json["remainingTime"] = state.remainingTime;
  }
  void operator()(const AutoCutShotStateDto& state) const {
    json["target"] = "autoCutShotState";
    json["timestamp"] = state.timestamp;
    auto shots = nlohmann::ordered_json::array();
    for (const auto& shot : state.liveShots) {
      shots.push_back({{"kind", shot.kind}, {"id", shot.id}, {"name", shot.name}});
    }
    json["liveShots"] = std::move(shots);
  }
  void operator()(const AudioLabelEventDto& state) const {
    json["target"] = "audioLabel";
    json["deviceId"] = state.deviceId;
    auto labels = nlohmann::ordered_json::object();
    for (const auto& [label, score] : state.labels) labels[label] = asShortestDouble(score);
    json["labels"] = std::move(labels);
  }
};

}  // namespace

bool AudioLevelStateDto::operator==(const AudioLevelStateDto& other) const {
  return deviceId == other.deviceId && core::sameValue(level, other.level);
}

std::int32_t AudioLevelStateDto::hashCode() const {
  return core::hashCombine(core::hashLong(deviceId), core::hashDouble(level));
}

std::string AudioLevelStateDto::toString() const {
  return core::RecordText("AudioLevelStateDto").add("deviceId", deviceId).add("level", level).str();
}

bool AdaptiveShotSizeStateDto::operator==(const AdaptiveShotSizeStateDto& other) const {
  return deviceId == other.deviceId && core::sameValue(score, other.score) && reduced == other.reduced;
}

std::int32_t AdaptiveShotSizeStateDto::hashCode() const {
  auto hash = core::hashCombine(core::hashLong(deviceId), core::hashDouble(score));
  return core::hashCombine(hash, core::hashBool(reduced));
}

std::string AdaptiveShotSizeStateDto::toString() const {
  return core::RecordText("AdaptiveShotSizeStateDto")
      .add("deviceId", deviceId)
      .add("score", score)
      .add("reduced", reduced)
      .str();
}

AudioLabelEventDto AudioLabelEventDto::fromPredictions(std::int64_t deviceId,
                                                       const std::vector<AudioLabelScore>& predictions) {
  AudioLabelEventDto event{deviceId, {}};
  for (const auto& prediction : predictions) {
    if (!event.labels.emplace(prediction.label, prediction.score).second) {
      throw std::invalid_argument("Audio label " + prediction.label + " appears twice");
    }
  }
  return event;
}

bool AudioLabelEventDto::operator==(const AudioLabelEventDto& other) const {
  return deviceId == other.deviceId && std::equal(labels.begin(), labels.end(), other.labels.begin(),
                                                  other.labels.end(), [](const auto& a, const auto& b) {
                                                    return a.first == b.first && core::sameValue(a.second, b.second);
                                                  });
}

std::int32_t AudioLabelEventDto::hashCode() const {
  std::int32_t labelsHash = 0;
  for (const auto& [label, score] : labels) {
    labelsHash = core::hashCombine(labelsHash, static_cast<std::int32_t>(std::hash<std::string>{}(label)));
    labelsHash = core::hashCombine(labelsHash, core::hashFloat(score));
  }
  return core::hashCombine(core::hashLong(deviceId), labelsHash);
}

std::string AudioLabelEventDto::toString() const {
  return core::RecordText("AudioLabelEventDto").add("deviceId", deviceId).add("labels", LabelsText{labels}).str();
}

std::string PositionalTriggerStateDto::toString() const {
  return core::RecordText("PositionalTriggerStateDto")
      .add("deviceId", deviceId)
      .add("switcherInput", switcherInput)
      .str();
}

std::string CropFrameDto::toString() const {
  return core::RecordText("CropFrameDto")
      .add("deviceId", deviceId)
      .add("x1", x1)
      .add("y1", y1)
      .add("x2", x2)
      .add("y2", y2)
      .str();
}

std::string TrackingBoundingBoxDto::toString() const {
  return core::RecordText("TrackingBoundingBoxDto")
      .add("xmin", xmin)
      .add("xmax", xmax)
      .add("ymin", ymin)
      .add("ymax", ymax)
      .add("score", score)
      .add("timeNotSeenNanos", timeNotSeenNanos)
      .str();
}

std::string TrackingPointDto::toString() const {
  return core::RecordText("TrackingPointDto")
      .add("x", x)
      .add("y", y)
      .add("velocityX", velocityX)
      .add("velocityY", velocityY)
      .str();
}

std::string SlidingPTZPositionDto::toString() const {
  return core::RecordText("SlidingPTZPositionDto")
      .add("currentPosition", currentPosition)
      .add("minPan", minPan)
      .add("maxPan", maxPan)
      .add("minTilt", minTilt)
      .add("maxTilt", maxTilt)
      .str();
}

std::string PersonDto::toString() const {
  return core::RecordText("PersonDto")
      .add("id", id)
      .add("body", body)
      .add("head", head)
      .add("face", face)
      .add("trackingPoint", trackingPoint)
      .add("target", target)
      .add("headDirection", headDirection)
      .add("faceId", faceId)
      .add("faceIdName", faceIdName)
      .add("isFaceVisible", isFaceVisible)
      .add("ptzPosition", ptzPosition)
      .add("identityId", identityId)
      .str();
}

std::string PersonTrackerStateDto::toString() const {
  return core::RecordText("PersonTrackerStateDto")
      .add("deviceId", deviceId)
      .add("frameWidth", frameWidth)
      .add("frameHeight", frameHeight)
      .add("persons", persons)
      .str();
}

std::string HorseDto::toString() const {
  return core::RecordText("HorseDto")
      .add("id", id)
      .add("box", box)
      .add("trackingPoint", trackingPoint)
      .add("target", target)
      .add("ptzPosition", ptzPosition)
      .str();
}

std::string HorseTrackerStateDto::toString() const {
  return core::RecordText("HorseTrackerStateDto").add("deviceId", deviceId).add("horses", horses).str();
}

double BorderBrakeStateDto::brake(double relativeDistance) {
  return std::clamp(1.0 - relativeDistance / 0.2, 0.0, 1.0);
}

BorderBrakeStateDto BorderBrakeStateDto::fromRelativeDistances(std::int64_t deviceId, bool hasLimits, double top,
                                                               double right, double bottom, double left) {
  if (!hasLimits) return empty(deviceId);
  return {deviceId, brake(top), brake(right), brake(bottom), brake(left)};
}

std::string BorderBrakeStateDto::toString() const {
  return core::RecordText("BorderBrakeStateDto")
      .add("deviceId", deviceId)
      .add("top", top)
      .add("right", right)
      .add("bottom", bottom)
      .add("left", left)
      .str();
}

std::string FramingStableStateDto::toString() const {
  return core::RecordText("FramingStableStateDto").add("deviceId", deviceId).add("enabled", enabled).str();
}

std::string SteadyModeStateDto::toString() const {
  return core::RecordText("SteadyModeStateDto").add("deviceId", deviceId).add("enabled", enabled).str();
}

std::string HorseTrackingDirectorStateDto::toString() const {
  return core::RecordText("HorseTrackingDirectorStateDto")
      .add("deviceId", deviceId)
      .add("lastMaxSpeed", lastMaxSpeed)
      .add("lastSensitivityMultiplier", lastSensitivityMultiplier)
      .add("lastOutputSensitivity", lastOutputSensitivity)
      .str();
}

std::string VideoCutStateDto::toString() const {
  return core::RecordText("VideoCutStateDto").add("deviceId", deviceId).add("state", cutStateName(state)).str();
}

std::string stateTarget(const StateDto& state) {
  auto json = toJson(state);
  return json["target"].get<std::string>();
}

nlohmann::ordered_json toJson(const StateDto& state) {
  auto json = nlohmann::ordered_json::object();
  std::visit(Writer{json}, state);
  return json;
}

}  // namespace tavo::live
