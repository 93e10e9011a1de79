#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace tavo::input {

// The 32-bit integer member `key` of a JSON object; a missing or null member reads as 0, as records of the
// stored documents expect. Throws std::invalid_argument naming `owner` for another type or a value out of range.
int readIntMember(const nlohmann::ordered_json& json, const char* key, std::string_view owner);

}  // namespace tavo::input
