#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "http/request.h"
#include "http/response.h"
#include "rest/errors.h"

namespace tavo::rest {

// JSON in and out of the device resources, where key order is part of the answer and a missing body is for the
// operation to judge.

// 200 with the value as JSON, keys in the order they were written.
http::Response jsonAnswer(const nlohmann::ordered_json& value);

// The body as JSON; none when it is empty or the JSON null. BadRequestError when it is no JSON.
std::optional<nlohmann::ordered_json> optionalJsonBody(const http::Request& request);

// Runs the conversion of a body; a value of the wrong shape becomes a BadRequestError.
template <typename Read>
auto readBody(Read&& read) {
  try {
    return read();
  } catch (const nlohmann::json::exception& error) {
    throw BadRequestError(std::string("Invalid request body: ") + error.what());
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(std::string("Invalid request body: ") + error.what());
  }
}

}  // namespace tavo::rest
