/*
 * Converts the camera's HTTP bodies to and from JSON. Reading goes through member(), which settles
 * what counts as missing, and then through a type check, so a bad answer ends in an exception and
 * never in a half-filled value.
 */
#include "ptz/visca/obsbot/rest/obsbot_rest_dto.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/java_text.h"

namespace tavo::ptz::visca::obsbot {

namespace {

// Returns nullptr for a missing key and for an explicit null alike. The pointer leads into json
// and is valid only as long as that lives. Anything but an object, such as an empty array, throws
// instead of reading as all defaults.
const nlohmann::json* member(const nlohmann::json& json, const char* name) {
  if (!json.is_object()) throw std::invalid_argument("expected a JSON object");
  auto found = json.find(name);
  return found == json.end() || found->is_null() ? nullptr : &*found;
}

double number(const nlohmann::json& json, const char* name) {
  const auto* value = member(json, name);
  if (value == nullptr) return 0;
  if (!value->is_number()) throw std::invalid_argument(std::string(name) + " must be a number");
  return value->get<double>();
}

std::int32_t integer(const nlohmann::json& json, const char* name) {
  const auto* value = member(json, name);
  if (value == nullptr) return 0;
  // The range is checked on the 64-bit value, before the cast: 2147483648 is refused rather than
  // wrapped to a negative position. A number written as 46.0 is refused too, since the parser
  // holds it as floating point.
  if (!value->is_number_integer() || value->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
      value->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument(std::string(name) + " must be a 32-bit integer");
  }
  return static_cast<std::int32_t>(value->get<std::int64_t>());
}

}  // namespace

// ordered_json keeps the keys in the order written here, so the text of the body is predictable.
nlohmann::ordered_json GimbalControlRequest::toJson() const {
  return {{"stop", stop}, {"pitch", pitch}, {"roll", roll}, {"yaw", yaw}};
}
std::string GimbalControlRequest::toString() const {
  return core::RecordText("GimbalControlRequest")
      .add("stop", stop)
      .add("pitch", pitch)
      .add("roll", roll)
      .add("yaw", yaw)
      .str();
}

nlohmann::ordered_json ZoomRequest::toJson() const {
  return {{"ratio", ratio}, {"speed", speed}};
}
std::string ZoomRequest::toString() const {
  return core::RecordText("ZoomRequest").add("ratio", ratio).add("speed", speed).str();
}

nlohmann::ordered_json TrackMode::toJson() const {
  // No mode is written as null rather than left out, and fromJson() reads that null back as no
  // mode.
  return {{"mode", mode ? nlohmann::ordered_json(*mode) : nlohmann::ordered_json(nullptr)}};
}
TrackMode TrackMode::fromJson(const nlohmann::json& json) {
  const auto* value = member(json, "mode");
  if (value == nullptr) return {};
  if (!value->is_string()) throw std::invalid_argument("mode must be a text");
  return {value->get<std::string>()};
}
std::string TrackMode::toString() const {
  return core::RecordText("TrackMode").add("mode", mode ? *mode : std::string("null")).str();
}

nlohmann::ordered_json FocusMotorPosition::toJson() const {
  return {{"position", position}};
}
FocusMotorPosition FocusMotorPosition::fromJson(const nlohmann::json& json) {
  return {integer(json, "position")};
}
std::string FocusMotorPosition::toString() const {
  return core::RecordText("FocusMotorPosition").add("position", position).str();
}

nlohmann::ordered_json FocusWindowCenter::toJson() const {
  return {{"x", x}, {"y", y}};
}
FocusWindowCenter FocusWindowCenter::fromJson(const nlohmann::json& json) {
  return {number(json, "x"), number(json, "y")};
}
std::string FocusWindowCenter::toString() const {
  return core::RecordText("FocusWindowCenter").add("x", x).add("y", y).str();
}

}  // namespace tavo::ptz::visca::obsbot
