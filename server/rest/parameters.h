#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "http/request.h"
#include "rest/errors.h"

namespace tavo::rest {

// Conversions of path and query parameters and of JSON bodies, the same for every resource: numbers are decimal,
// a boolean is true only for "true" in any letter case, an enumeration matches its constant name exactly.
// Unconvertible text throws ParameterError (404, no body); a missing query number or boolean reads 0 or false, a
// missing query text or enumeration reads nullopt.

// nullopt unless the whole text is a decimal integer that fits T (an optional sign first).
template <std::integral T>
std::optional<T> parseInteger(std::string_view text) {
  bool signed_ = !text.empty() && text.front() == '+';
  if (signed_) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (signed_ && text.front() == '-')) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
std::optional<double> parseDecimal(std::string_view text);
bool parseBoolean(std::string_view text);

std::string pathText(const http::Request& request, std::string_view name);

template <std::integral T = std::int64_t>
T pathInt(const http::Request& request, std::string_view name) {
  auto value = parseInteger<T>(pathText(request, name));
  if (!value) throw ParameterError("Path parameter " + std::string(name) + " is no integer");
  return *value;
}
double pathDouble(const http::Request& request, std::string_view name);
bool pathBool(const http::Request& request, std::string_view name);

// `fromName` maps a constant name to std::optional<E>.
template <typename E, typename FromName>
E pathEnum(const http::Request& request, std::string_view name, FromName fromName) {
  std::optional<E> value = fromName(pathText(request, name));
  if (!value) throw ParameterError("Path parameter " + std::string(name) + " names no constant");
  return *value;
}

template <std::integral T = std::int64_t>
T queryInt(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  if (!text) return 0;
  auto value = parseInteger<T>(*text);
  if (!value) throw ParameterError("Query parameter " + std::string(name) + " is no integer");
  return *value;
}
double queryDouble(const http::Request& request, std::string_view name);
bool queryBool(const http::Request& request, std::string_view name);
std::optional<std::string> queryText(const http::Request& request, std::string_view name);

template <typename E, typename FromName>
std::optional<E> queryEnum(const http::Request& request, std::string_view name, FromName fromName) {
  auto text = request.query(name);
  if (!text) return std::nullopt;
  std::optional<E> value = fromName(*text);
  if (!value) throw ParameterError("Query parameter " + std::string(name) + " names no constant");
  return value;
}

// The body as JSON; BadRequestError with a plain message when it is empty or no valid JSON. The tree is taken
// from the request's share of the body bound: UnavailableError when others hold too much now, TooLargeError
// when it would take more than the whole bound.
nlohmann::json jsonBody(const http::Request& request);
// UnavailableError or TooLargeError, as the refusal says.
[[noreturn]] void throwMemoryRefusal(const core::JsonMemoryError& error);

// The body converted with T's from_json; type errors, missing fields and std::invalid_argument from the
// conversion (an unknown constant name) become BadRequestError.
template <typename T>
T bodyAs(const http::Request& request) {
  auto json = jsonBody(request);
  try {
    return json.get<T>();
  } catch (const nlohmann::json::exception& error) {
    throw BadRequestError(std::string("Invalid request body: ") + error.what());
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(std::string("Invalid request body: ") + error.what());
  }
}

}  // namespace tavo::rest
