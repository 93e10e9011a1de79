#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace tavo::devices {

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

// The switcher input a positional trigger chose.
struct PositionalTriggerStateDto {
  std::int64_t deviceId = 0;
  std::string switcherInput;
  bool operator==(const PositionalTriggerStateDto&) const = default;
};

// A framer's crop window as picture fractions, corners (x1, y1) and (x2, y2).
struct CropFrameDto {
  std::int64_t deviceId = 0;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  bool operator==(const CropFrameDto&) const = default;

  static CropFrameDto empty(std::int64_t deviceId) { return CropFrameDto{deviceId}; }
};

// One record of the live-state stream; its JSON `target` says which.
using StateDto = std::variant<AudioLevelStateDto, PositionalTriggerStateDto, CropFrameDto, AdaptiveShotSizeStateDto,
                              AudioLabelEventDto>;

// "audioLevel", "positionalTrigger", "frame", "adaptiveShotSize" or "audioLabel".
std::string stateTarget(const StateDto& state);
// {"target": ..., then the record's fields}. A level of negative infinity (silence) is written -200.0, as JSON
// has no infinity. Label scores are doubles holding the float's own shortest decimal, so that a Java-style
// writer prints "0.15" rather than the widened float.
nlohmann::ordered_json toJson(const StateDto& state);

}  // namespace tavo::devices
