#include "rest/devices/json_bodies.h"

#include <algorithm>
#include <cctype>

#include "core/json_reader.h"
#include "rest/parameters.h"

namespace tavo::rest {

http::Response jsonAnswer(const nlohmann::ordered_json& value) {
  return http::Response::text(200, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                              "application/json");
}

std::optional<nlohmann::ordered_json> optionalJsonBody(const http::Request& request) {
  const auto& body = request.body;
  if (std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c); })) return std::nullopt;
  try {
    auto json = core::readOrderedJson(body, {.memory = request.memory.get()});
    if (json.is_null()) return std::nullopt;
    return json;
  } catch (const core::MalformedJsonError& error) {
    throw BadRequestError(std::string("Invalid JSON body: ") + error.what());
  } catch (const core::JsonMemoryError& error) {
    throwMemoryRefusal(error);
  }
}

}  // namespace tavo::rest
