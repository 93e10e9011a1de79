/*
 * Turns a camera's live state into its JSON answer, and request bodies into the two move commands.
 * The member readers treat missing and null alike and refuse a wrong type with
 * std::invalid_argument naming the member. The commands carry only what the body gave; which move
 * wins and whether it is possible is left to the caller.
 */
#include "rest/devices/controller_records.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rest/devices/focus_records.h"

namespace tavo::rest {
namespace {

using Json = nlohmann::ordered_json;

// The member, or none when it is missing or null.
const Json* member(const Json& json, const char* key) {
  // The pointer refers into the given JSON and is valid only while that lives unchanged.
  auto it = json.find(key);
  return it == json.end() || it->is_null() ? nullptr : &*it;
}

std::optional<float> floatMember(const Json& json, const char* key) {
  const Json* value = member(json, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  const double wide = value->get<double>();
  // Checked as a double, because converting a value beyond float's range is undefined. 1e39 is
  // refused here.
  if (std::abs(wide) > std::numeric_limits<float>::max())
    throw std::invalid_argument(std::string(key) + " is out of range");
  return static_cast<float>(wide);
}

std::optional<std::int32_t> intMember(const Json& json, const char* key) {
  const Json* value = member(json, key);
  if (!value) return std::nullopt;
  // A number written with a fraction is refused even if it is whole, such as 2.0.
  if (!value->is_number_integer()) throw std::invalid_argument(std::string(key) + " must be a whole number");
  auto wide = value->get<std::int64_t>();
  // Compared in 64 bits before narrowing, so 3000000000 is refused instead of turning into another
  // number.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument(std::string(key) + " is out of range");
  }
  return static_cast<std::int32_t>(wide);
}

// Gives 0 instead of an empty optional, because a position needs all three numbers. The range is
// not judged here.
double angleMember(const Json& json, const char* key) {
  const Json* value = member(json, key);
  if (!value) return 0.0;
  if (!value->is_number()) throw std::invalid_argument(std::string("position.") + key + " must be a number");
  return value->get<double>();
}

// Without this an array or a number would find no members and pass as an empty command.
void requireObject(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("The body must be a JSON object");
}

}  // namespace

// Takes the state by non-const reference because asking is itself recorded in it.
PtzStateDto PtzStateDto::fromPtzState(ptz::PTZState& state, std::chrono::system_clock::time_point now) {
  state.recordFocusRequest(now);
  PtzStateDto dto;
  dto.panSpeed = state.getPanSpeed();
  dto.tiltSpeed = state.getTiltSpeed();
  dto.zoomSpeed = state.getZoomSpeed();
  dto.panAngle = state.getPanAngle();
  dto.tiltAngle = state.getTiltAngle();
  dto.horizontalFov = state.getHorizontalFOV();
  dto.frameAspectRatio = state.getFrameAspectRatio();
  dto.connectionState = state.getConnectionState();
  dto.model = state.getModelName();
  // The update is fetched once, so the check and the conversion use the same one.
  if (auto update = state.getLatestFocusUpdate(); update && update->focus()) {
    try {
      // If the conversion throws, neither focus nor its age has been set, so both are answered as
      // null.
      dto.focus = toJson(fromFocus(update->focus().get()));
      // Nanoseconds become whole milliseconds, rounded down: 2,500,000 gives 2.
      dto.focusUpdateAgeMillis = state.getFocusUpdateAgeNanos() / 1'000'000;
    } catch (const std::invalid_argument&) {
      // A focus kind without a REST form stays unshown.
    }
  }
  return dto;
}

// The JSON library finds this function by its name and namespace. Empty optionals are written as
// null, so the answer has the same keys every time.
void to_json(nlohmann::ordered_json& json, const PtzStateDto& state) {
  json = Json::object();
  json["panSpeed"] = state.panSpeed;
  json["tiltSpeed"] = state.tiltSpeed;
  json["zoomSpeed"] = state.zoomSpeed;
  json["panAngle"] = state.panAngle;
  json["tiltAngle"] = state.tiltAngle;
  json["horizontalFov"] = state.horizontalFov;
  json["frameAspectRatio"] = state.frameAspectRatio;
  json["connectionState"] = ptz::toString(state.connectionState);
  json["model"] = state.model ? Json(*state.model) : Json(nullptr);
  json["focus"] = state.focus ? *state.focus : Json(nullptr);
  json["focusUpdateAgeMillis"] = state.focusUpdateAgeMillis ? Json(*state.focusUpdateAgeMillis) : Json(nullptr);
}

PtzControlCommand PtzControlCommand::fromJson(const nlohmann::ordered_json& json) {
  requireObject(json);
  PtzControlCommand command;
  command.panSpeed = floatMember(json, "panSpeed");
  command.tiltSpeed = floatMember(json, "tiltSpeed");
  command.zoomSpeed = floatMember(json, "zoomSpeed");
  if (const Json* position = member(json, "position")) {
    requireObject(*position);
    // A body of {"position": {"pan": 10}} gives pan 10 with tilt and fov 0, not the camera's
    // current values.
    command.position.emplace(angleMember(*position, "pan"), angleMember(*position, "tilt"),
                             angleMember(*position, "fov"));
  }
  if (const Json* home = member(json, "returnToHome")) {
    // Numbers and strings are refused, so 1 or "true" cannot send the camera home.
    if (!home->is_boolean()) throw std::invalid_argument("returnToHome must be true or false");
    command.returnToHome = home->get<bool>();
  }
  return command;
}

DirectViscaControlCommand DirectViscaControlCommand::fromJson(const nlohmann::ordered_json& json) {
  requireObject(json);
  // The order must follow the struct's members: pan, tilt, zoom. That pan and tilt come together
  // is checked by controlDirectlyVisca, not here.
  return {intMember(json, "pan"), intMember(json, "tilt"), intMember(json, "zoom")};
}

}  // namespace tavo::rest
