/*
 * Turns the geometry values into JSON and back. Reading first checks the JSON type of the whole
 * value, then fetches each component through a helper that supplies the default or throws with the
 * key's name. Enumerations travel as strings and leave the judgement of a name to their own lookup
 * functions. Keys are spelled out in both directions, so a renamed key has to change in the writer
 * and the reader together.
 */
#include "geometry/value_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tavo::geometry {
namespace {

using nlohmann::json;

const json& requireObject(const json& value, const char* type) {
  // Without this check an array or a number would read as all defaults, since find on a non-object
  // just reports nothing found.
  if (!value.is_object()) throw std::invalid_argument(std::string(type) + " must be a JSON object");
  return value;
}

double numberAt(const json& object, const char* key) {
  auto it = object.find(key);
  // Null has to be handled before the type test, which would otherwise refuse it.
  if (it == object.end() || it->is_null()) return 0.0;
  // Integers pass as well as fractions, but a number in quotes such as "1.5" is refused.
  if (!it->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  return it->get<double>();
}

bool flagAt(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  // The numbers 0 and 1 are not taken as flags.
  if (!it->is_boolean()) throw std::invalid_argument(std::string(key) + " must be true or false");
  return it->get<bool>();
}

std::string nameOf(const json& value, const char* type) {
  if (!value.is_string()) throw std::invalid_argument(std::string(type) + " must be a name");
  return value.get<std::string>();
}

}  // namespace

void to_json(json& out, const PTZPosition& value) {
  // The library turns a braced list of pairs that each begin with a string into an object.
  out = json{{"pan", value.pan()}, {"tilt", value.tilt()}, {"fov", value.fov()}};
}

void from_json(const json& in, PTZPosition& value) {
  const json& object = requireObject(in, "PTZPosition");
  // All three reads finish before the assignment, so a bad component leaves the target unchanged.
  value = PTZPosition(numberAt(object, "pan"), numberAt(object, "tilt"), numberAt(object, "fov"));
}

void to_json(json& out, const Point& value) {
  out = json{{"x", value.getX()}, {"y", value.getY()}};
}

void from_json(const json& in, Point& value) {
  const json& object = requireObject(in, "Point");
  value.setX(numberAt(object, "x"));
  value.setY(numberAt(object, "y"));
}

void to_json(json& out, const BorderLimits& value) {
  out = json{{"rightBorder", value.rightBorder()},
             {"leftBorder", value.leftBorder()},
             {"topBorder", value.topBorder()},
             {"bottomBorder", value.bottomBorder()}};
}

void from_json(const json& in, BorderLimits& value) {
  const json& object = requireObject(in, "BorderLimits");
  // All four arguments are doubles, so the compiler would not notice two borders swapped; keep the
  // order right, left, top, bottom.
  value = BorderLimits(numberAt(object, "rightBorder"), numberAt(object, "leftBorder"), numberAt(object, "topBorder"),
                       numberAt(object, "bottomBorder"));
}

void to_json(json& out, const BlockedAxes& value) {
  out = json{{"pan", value.pan()}, {"tilt", value.tilt()}, {"zoom", value.zoom()}};
}

void from_json(const json& in, BlockedAxes& value) {
  const json& object = requireObject(in, "BlockedAxes");
  // An empty object therefore blocks no axis.
  value = BlockedAxes(flagAt(object, "pan"), flagAt(object, "tilt"), flagAt(object, "zoom"));
}

void to_json(json& out, const CoursePoint& value) {
  out = json{{"pan", value.pan()}, {"tilt", value.tilt()}};
}

void from_json(const json& in, CoursePoint& value) {
  const json& object = requireObject(in, "CoursePoint");
  value = CoursePoint(numberAt(object, "pan"), numberAt(object, "tilt"));
}

void to_json(json& out, ShotSize value) {
  out = toString(value);
}
void from_json(const json& in, ShotSize& value) {
  // Two refusals are possible: the number 3 fails in nameOf, the string "medium" in the name
  // lookup.
  value = shotSizeFromName(nameOf(in, "ShotSize"));
}

void to_json(json& out, PanicBehaviorType value) {
  out = toString(value);
}
void from_json(const json& in, PanicBehaviorType& value) {
  value = panicBehaviorTypeFromName(nameOf(in, "PanicBehaviorType"));
}

void to_json(json& out, AutoMoveVariant value) {
  out = toString(value);
}
void from_json(const json& in, AutoMoveVariant& value) {
  value = autoMoveVariantFromName(nameOf(in, "AutoMoveVariant"));
}

}  // namespace tavo::geometry
