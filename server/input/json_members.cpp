/*
 * Reads an optional 32-bit integer from a JSON object, checking its type and then its range before
 * narrowing it.
 */
#include "input/json_members.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tavo::input {

int readIntMember(const nlohmann::ordered_json& json, const char* key, std::string_view owner) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return 0;
  auto fail = [&](const char* problem) {
    return std::invalid_argument(std::string(owner) + " member \"" + key + "\" " + problem);
  };
  // A number with a fraction part in its text, such as 3.0, is stored as floating point and
  // rejected here too.
  if (!found->is_number_integer()) throw fail("must be an integer");
  // Large unsigned values must be caught before the signed read below: 18446744073709551615 would
  // turn into -1 there and pass the range check.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
    throw fail("is out of range");
  }
  auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    throw fail("is out of range");
  }
  return static_cast<int>(value);
}

}  // namespace tavo::input
