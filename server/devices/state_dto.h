#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace tavo::devices {

// Live audio level of a device's audio input, in dBFS.
struct AudioLevelStateDto {
  std::int64_t deviceId = 0;
  double level = 0.0;
  bool operator==(const AudioLevelStateDto&) const = default;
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
using StateDto = std::variant<AudioLevelStateDto, PositionalTriggerStateDto, CropFrameDto>;

// "audioLevel", "positionalTrigger" or "frame".
std::string stateTarget(const StateDto& state);
// {"target": ..., then the record's fields}. A level of negative infinity (silence) is written -200.0, as JSON
// has no infinity.
nlohmann::ordered_json toJson(const StateDto& state);

}  // namespace tavo::devices
