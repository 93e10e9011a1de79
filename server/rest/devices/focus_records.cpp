/*
 * Converts focus states between JSON, the FocusDto variant and ptz::Focus. The "type" string
 * selects the variant alternative when reading and is derived from it when writing, so both sides
 * must use the same names. Input that cannot be converted throws std::invalid_argument.
 */
#include "rest/devices/focus_records.h"

#include <nlohmann/json.hpp>
#include <boost/core/demangle.hpp>
#include <stdexcept>
#include <typeinfo>

namespace tavo::rest {

namespace {

using Json = nlohmann::ordered_json;

// A missing or null field reads as 0, while a value of another type, such as the string "3", is
// refused. The range is not checked.
double number(const Json& json, const char* name) {
  auto found = json.find(name);
  if (found == json.end() || found->is_null()) return 0;
  if (!found->is_number()) throw std::invalid_argument(std::string(name) + " must be a number");
  return found->get<double>();
}

ptz::FocusTrackMode trackModeOf(const Json& json) {
  auto found = json.find("trackMode");
  if (found == json.end() || found->is_null()) return ptz::FocusTrackMode::GLOBAL;
  if (found->is_string()) {
    if (auto mode = ptz::focusTrackModeFromName(found->get<std::string>())) return *mode;
  }
  // Reached by unknown names and by values that are not strings; a trackMode of 5 puts 5 at the
  // end of the message.
  throw std::invalid_argument("trackMode must be one of GLOBAL, FACE, FOREGROUND: " + found->dump());
}

// The type name without its namespaces.
std::string kindName(const ptz::Focus& focus) {
  auto name = boost::core::demangle(typeid(focus).name());
  auto colon = name.rfind("::");
  // Skips both colons: in "a::b::C" the last pair starts at 4, so the name starts at 6.
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

FocusDto focusDtoFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("Focus state must be a JSON object");
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) throw std::invalid_argument("Focus state needs a type");
  // get_ref needs the string check above; on another JSON type it would throw the library's own
  // error.
  const auto& name = type->get_ref<const std::string&>();
  if (name == "MANUAL") return ManualFocusDto{number(json, "position")};
  if (name == "STATIC_AUTO") return StaticAutoFocusDto{number(json, "x"), number(json, "y"), trackModeOf(json)};
  if (name == "CONTINUOUS_AUTO") {
    return ContinuousAutoFocusDto{number(json, "x"), number(json, "y"), trackModeOf(json)};
  }
  throw std::invalid_argument("Unknown focus type: " + name);
}

Json toJson(const FocusDto& focus) {
  return std::visit(
      [](const auto& dto) -> Json {
        using T = std::decay_t<decltype(dto)>;
        if constexpr (std::is_same_v<T, ManualFocusDto>) {
          return {{"type", "MANUAL"}, {"position", dto.position}};
        } else {
          // This branch takes every alternative except manual focus, so a new one with the same
          // fields would be written as CONTINUOUS_AUTO unless it is handled here.
          return {{"type", std::is_same_v<T, StaticAutoFocusDto> ? "STATIC_AUTO" : "CONTINUOUS_AUTO"},
                  {"x", dto.x},
                  {"y", dto.y},
                  {"trackMode", ptz::toString(dto.trackMode)}};
        }
      },
      focus);
}

FocusDto fromFocus(const ptz::Focus* focus) {
  if (focus == nullptr) throw std::invalid_argument("Focus value must not be null");
  // An empty result means this kind of focus has no state to convert, and the error then names the
  // kind.
  if (auto state = focus->toFocusState()) return *state;
  throw std::invalid_argument("Unsupported focus value: " + kindName(*focus));
}

}  // namespace tavo::rest
