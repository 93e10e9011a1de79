#include "devices/state_dto.h"

#include <cmath>

namespace tavo::devices {
namespace {

constexpr double kSilenceLevel = -200.0;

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
};

}  // namespace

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
