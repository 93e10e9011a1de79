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
// Unconvertible text throws ParameterError (its body naming the parameter and the text: 404 for a path parameter,
// 400 for a query parameter); a missing query number or boolean reads 0 or false, a missing query text or
// enumeration reads nullopt.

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
// nullopt unless the whole text is a finite decimal number: "nan", "inf" and numbers beyond a double are no numbers.
std::optional<double> parseDecimal(std::string_view text);
bool parseBoolean(std::string_view text);

std::string pathText(const http::Request& request, std::string_view name);

// Where a parameter came from, as its refusal names it.
enum class ParameterSource { kPath, kQuery };
// The refusal of a parameter's text: `Query parameter id is not an integer: "abc"`, a long text shortened.
ParameterError parameterError(ParameterSource source, std::string_view name, std::string_view text,
                              std::string_view problem);

template <std::integral T = std::int64_t>
T pathInt(const http::Request& request, std::string_view name) {
  auto text = pathText(request, name);
  auto value = parseInteger<T>(text);
  if (!value) throw parameterError(ParameterSource::kPath, name, text, "is not an integer");
  return *value;
}
double pathDouble(const http::Request& request, std::string_view name);
bool pathBool(const http::Request& request, std::string_view name);

// `fromName` maps a constant name to std::optional<E>.
template <typename E, typename FromName>
E pathEnum(const http::Request& request, std::string_view name, FromName fromName) {
  auto text = pathText(request, name);
  std::optional<E> value = fromName(text);
  if (!value) throw parameterError(ParameterSource::kPath, name, text, "names no known constant");
  return *value;
}

template <std::integral T = std::int64_t>
T queryInt(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  if (!text) return 0;
  auto value = parseInteger<T>(*text);
  if (!value) throw parameterError(ParameterSource::kQuery, name, *text, "is not an integer");
  return *value;
}
double queryDouble(const http::Request& request, std::string_view name);
bool queryBool(const http::Request& request, std::string_view name);
// A flag whose text must say what it means, for an operation a misspelt flag must not set by mistake: "true" or
// "false" in any letter case, false when absent; ParameterError `Query parameter record is not a boolean: "yes"`
// (400) for any other text.
bool queryFlag(const http::Request& request, std::string_view name);
std::optional<std::string> queryText(const http::Request& request, std::string_view name);

template <typename E, typename FromName>
std::optional<E> queryEnum(const http::Request& request, std::string_view name, FromName fromName) {
  auto text = request.query(name);
  if (!text) return std::nullopt;
  std::optional<E> value = fromName(*text);
  if (!value) throw parameterError(ParameterSource::kQuery, name, *text, "names no known constant");
  return value;
}

// The text of a query parameter that the operation cannot do without; BadRequestError naming it when it is missing.
std::string requiredQueryText(const http::Request& request, std::string_view name);
// queryInt() of a parameter the operation cannot do without, refused as requiredQueryText() refuses.
template <std::integral T = std::int64_t>
T requiredQueryInt(const http::Request& request, std::string_view name) {
  requiredQueryText(request, name);
  return queryInt<T>(request, name);
}

// The column size of the names and texts the database keeps, counted in characters as the database counts them.
inline constexpr std::size_t kMaxStoredTextCharacters = 255;
// BadRequestError "<field> must be at most 255 characters long" for a longer text.
void requireStorableText(std::string_view text, std::string_view field);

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
