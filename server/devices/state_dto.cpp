/*
 * Gives the live-state records their JSON form and, for those that declare them, equality, hash
 * and text. toJson() starts an empty object and lets Writer fill it for whichever record the
 * variant holds; stateTarget() takes the name from that same output, so each target name is
 * spelled in one place. Equality and hashing both go through the value helpers of core, and the
 * two must keep covering the same fields so that equal records hash alike.
 */
#include "devices/state_dto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::devices {
namespace {

// Written for every level that is not finite, so NaN and positive infinity also come out as
// -200.0.
constexpr double kSilenceLevel = -200.0;

double asShortestDouble(float value) {
  if (!std::isfinite(value)) return value;
  auto text = core::formatFloat(value);
  double result = value;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

// The labels as a map's text form, "{MUSIC=0.15, SPEECH=0.8}".
struct LabelsText {
  // Only a reference, so the map must outlive this object; toString() below uses it as a temporary
  // within one expression.
  const std::map<std::string, float>& labels;
  std::string toString() const {
    std::string text = "{";
    for (const auto& [label, score] : labels) {
      // Before the first entry the text is just "{", of size 1, so commas start with the second
      // entry. An empty map gives "{}".
      if (text.size() > 1) text += ", ";
      text += label + "=" + core::formatFloat(score);
    }
    return text + "}";
  }
};

// std::visit needs an overload for each alternative of StateDto, so a record added to the variant
// without one here does not compile. Each overload writes `target` first, and ordered_json keeps
// that order.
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
  void operator()(const AudioLabelEventDto& state) const {
    json["target"] = "audioLabel";
    json["deviceId"] = state.deviceId;
    // Made an object up front so that an event without labels is written as {} and not as null.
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
    // emplace() leaves an existing entry alone and reports false, which is how a repeated label is
    // noticed.
    if (!event.labels.emplace(prediction.label, prediction.score).second) {
      throw std::invalid_argument("Audio label " + prediction.label + " appears twice");
    }
  }
  return event;
}

bool AudioLabelEventDto::operator==(const AudioLabelEventDto& other) const {
  // The form with both end iterators also compares lengths, so a map that is only the beginning of
  // the other is not equal. Pairing by position works because both maps are sorted by label.
  return deviceId == other.deviceId && std::equal(labels.begin(), labels.end(), other.labels.begin(),
                                                  other.labels.end(), [](const auto& a, const auto& b) {
                                                    return a.first == b.first && core::sameValue(a.second, b.second);
                                                  });
}

// The combination depends on order, which is sound because the map iterates by sorted label.
// std::hash may differ between standard libraries, so the result is for use within a process, not
// for storing.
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

// Builds the record's whole JSON to read one member, so its cost grows with the number of labels.
std::string stateTarget(const StateDto& state) {
  auto json = toJson(state);
  return json["target"].get<std::string>();
}

nlohmann::ordered_json toJson(const StateDto& state) {
  auto json = nlohmann::ordered_json::object();
  std::visit(Writer{json}, state);
  return json;
}

}  // namespace tavo::devices
