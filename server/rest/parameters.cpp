/*
 * Turns the text of path and query parameters and of request bodies into values, or refuses it
 * with an exception. The path and query readers fetch a text from the request, convert it with
 * parseDecimal() or parseBoolean() where they need a value, and build the refusal of a bad text
 * with parameterError(). jsonBody() hands the body to core::readJson() and translates the reader's
 * two error types into answers for the client. The functions keep no state between calls.
 */
#include "rest/parameters.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cmath>

#include "core/json_reader.h"
#include "core/logging.h"
#include "core/utf8_text.h"

namespace tavo::rest {

// std::from_chars takes a leading minus but no plus, so one plus is removed by hand. What follows
// must not be a sign again: without that check "+-1" would lose its plus and read as -1.
std::optional<double> parseDecimal(std::string_view text) {
  bool signed_ = !text.empty() && text.front() == '+';
  if (signed_) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (signed_ && text.front() == '-')) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Refuses a failed or overflowing conversion ("1e400"), text left over after the number
  // ("12abc"), and "inf" or "nan", which from_chars itself accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool parseBoolean(std::string_view text) {
  return boost::algorithm::iequals(text, "true");
}

std::string pathText(const http::Request& request, std::string_view name) {
  auto value = request.pathParam(name);
  // The route names its parameters, so a missing one is a wrong name in the resource, not a client's fault.
  if (!value) throw std::logic_error("The route has no path parameter " + std::string(name));
  return *value;
}

ParameterError parameterError(ParameterSource source, std::string_view name, std::string_view text,
                              std::string_view problem) {
  // The text is shown to say what was wrong, not to echo a body-sized value back.
  constexpr std::size_t kShownBytes = 64;
  // The loop below moves the cut back while it stands on a UTF-8 continuation byte. With 63
  // letters before a two-byte "é", the cut starts at 64, on the second byte, and ends at 63.
  std::size_t cut = std::min(text.size(), kShownBytes);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Escaped, so that a NUL does not end the answer's text and a line break stays inside its quotes.
  std::string shown = core::escapeControlCharacters(core::toValidUtf8(text.substr(0, cut)));
  // Looks at the length of the original text, because escaping can make the shown text longer than
  // the cut.
  if (cut < text.size()) shown += "...";
  const bool path = source == ParameterSource::kPath;
  return ParameterError(std::string(path ? "Path" : "Query") + " parameter " + std::string(name) + " " +
                            std::string(problem) + ": \"" + shown + "\"",
                        path ? 404 : 400);
}

double pathDouble(const http::Request& request, std::string_view name) {
  auto value = parseDecimal(pathText(request, name));
  if (!value) throw parameterError(ParameterSource::kPath, name, pathText(request, name), "is not a number");
  return *value;
}

bool pathBool(const http::Request& request, std::string_view name) {
  return parseBoolean(pathText(request, name));
}

double queryDouble(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  // Only a missing parameter reads as 0. A present but empty one, as in "speed=", goes on to
  // parseDecimal() and is refused.
  if (!text) return 0;
  auto value = parseDecimal(*text);
  if (!value) throw parameterError(ParameterSource::kQuery, name, *text, "is not a number");
  return *value;
}

bool queryBool(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  return text && parseBoolean(*text);
}

bool queryFlag(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  if (!text) return false;
  // parseBoolean() gives false for a misspelling as well as for "false", so "false" has to be
  // recognised here to tell the two apart.
  if (!parseBoolean(*text) && !boost::algorithm::iequals(*text, "false")) {
    throw parameterError(ParameterSource::kQuery, name, *text, "is not a boolean");
  }
  return parseBoolean(*text);
}

std::optional<std::string> queryText(const http::Request& request, std::string_view name) {
  return request.query(name);
}

std::string requiredQueryText(const http::Request& request, std::string_view name) {
  auto text = request.query(name);
  if (!text) throw BadRequestError("Query parameter " + std::string(name) + " is required");
  return *text;
}

void requireStorableText(std::string_view text, std::string_view field) {
  // Counts the bytes that start a UTF-8 character and skips the continuation bytes: 255 times "é"
  // is 510 bytes but 255 characters, and passes.
  auto characters = std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  if (static_cast<std::size_t>(characters) > kMaxStoredTextCharacters) {
    throw BadRequestError(std::string(field) + " must be at most " + std::to_string(kMaxStoredTextCharacters) +
                          " characters long");
  }
}

nlohmann::json jsonBody(const http::Request& request) {
  if (request.body.empty()) throw BadRequestError("The request needs a JSON body");
  try {
    return core::readJson(request.body, {.memory = request.memory.get()});
  } catch (const core::MalformedJsonError& error) {
    throw BadRequestError(std::string("Invalid JSON body: ") + error.what());
  } catch (const core::JsonMemoryError& error) {
    throwMemoryRefusal(error);
  }
}

void throwMemoryRefusal(const core::JsonMemoryError& error) {
  if (error.mayFitLater()) throw UnavailableError("Too many request bodies at once; try again later");
  throw TooLargeError("Request body too large");
}

}  // namespace tavo::rest
