/*
 * Turns typed engine commands into JSON request bodies, and reply bodies back into typed values.
 * The static factories pair an object path with a property or function name, and toJson() writes
 * the text by hand in a fixed key order, leaving string escaping to the JSON library. Replies pass
 * through parse() and numberAt(); one that is no JSON object, or lacks the top-level value asked
 * for, ends in UnrealEngineReplyError.
 */
#include "ptz/unreal/unreal_engine_commands.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/java_text.h"

namespace tavo::ptz::unreal {

namespace {

// Dumping the text as a JSON value adds the quotes and the escapes, so a quote inside a path
// cannot end the string early. Text that is not valid UTF-8 makes dump() throw.
std::string jsonString(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

// JSON has no NaN or infinity; such a speed goes out as a stop.
std::string number(float value) {
  return core::formatFloat(std::isfinite(value) ? value : 0.0f);
}

nlohmann::json parse(const std::string& body) {
  // The false turns off the library's exceptions: malformed text comes back as a discarded value
  // and gets the same error as valid JSON of another kind, such as [1].
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    throw UnrealEngineReplyError("Unreal Engine answered something other than a JSON object");
  }
  return json;
}

// A missing key and a value of another type both give nullopt: 90 and 90.5 are read as doubles,
// the string "90" is not.
std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

}  // namespace

std::string VelocityParams::toString() const {
  return "VelocityParams[panVelocity=" + core::formatFloat(panVelocity) +
         ", tiltVelocity=" + core::formatFloat(tiltVelocity) + "]";
}

std::string ZoomParams::toString() const {
  return "ZoomParams[speed=" + core::formatFloat(speed) + "]";
}

UEGetPropertyCommand UEGetPropertyCommand::fieldOfView(std::string_view objectPath) {
  return {std::string(objectPath), "FieldOfView"};
}

UEGetPropertyCommand UEGetPropertyCommand::relativeRotation(std::string_view objectPath) {
  return {std::string(objectPath), "RelativeRotation"};
}

std::string UEGetPropertyCommand::toJson() const {
  return "{\"objectPath\":" + jsonString(objectPath) + ",\"propertyName\":" + jsonString(propertyName) +
         ",\"access\":\"READ_ACCESS\"}";
}

UEFunctionCommand UEFunctionCommand::returnToHome() {
  // The empty braces select std::monostate, for which toJson() writes no parameters key.
  return {std::string(kCharacterPath), "returnToHome", {}};
}

UEFunctionCommand UEFunctionCommand::updateVelocities(VelocityParams parameters) {
  return {std::string(kCharacterPath), "updateVelocities", parameters};
}

UEFunctionCommand UEFunctionCommand::updateZoomSpeed(ZoomParams parameters) {
  return {std::string(kCharacterPath), "updateZoomSpeed", parameters};
}

std::string UEFunctionCommand::toJson() const {
  std::string body = "{\"objectPath\":" + jsonString(objectPath) + ",\"functionName\":" + jsonString(functionName) +
                     ",\"access\":\"READ_ACCESS\",\"generateTransaction\":true";
  // The object is still open here: ZoomParams with speed 0.5 appends a parameters object holding
  // "speed":0.5, and the return adds the last brace.
  if (const auto* velocity = std::get_if<VelocityParams>(&parameters)) {
    body += ",\"parameters\":{\"panVelocity\":" + number(velocity->panVelocity) +
            ",\"tiltVelocity\":" + number(velocity->tiltVelocity) + "}";
  } else if (const auto* zoom = std::get_if<ZoomParams>(&parameters)) {
    body += ",\"parameters\":{\"speed\":" + number(zoom->speed) + "}";
  }
  return body + "}";
}

UEGetFOVResponse UEGetFOVResponse::fromJson(const std::string& body) {
  auto fov = numberAt(parse(body), "FieldOfView");
  if (!fov) throw UnrealEngineReplyError("Unreal Engine reply lacks the number FieldOfView");
  return {static_cast<float>(*fov)};
}

UEGetRotationResponse UEGetRotationResponse::fromJson(const std::string& body) {
  auto json = parse(body);
  auto rotation = json.find("RelativeRotation");
  if (rotation == json.end() || !rotation->is_object()) {
    throw UnrealEngineReplyError("Unreal Engine reply lacks the object RelativeRotation");
  }
  // Each angle may be absent on its own: a RelativeRotation holding only Yaw 90 gives yaw 90, no
  // pitch or roll, and no error.
  return {{numberAt(*rotation, "Pitch"), numberAt(*rotation, "Yaw"), numberAt(*rotation, "Roll")}};
}

}  // namespace tavo::ptz::unreal
