/*
 * Turns a JSON tree into compact text by walking it recursively, because floats must go through
 * core::formatDouble while the library's dump still does strings, integers, booleans and null. The
 * InvalidText choice is passed down unchanged to each key and string. Reading is left to
 * core::readOrderedJson, whose syntax error is translated to the type that callers of the records
 * code expect.
 */
#include "db/json_text.h"

#include <stdexcept>

#include "core/java_text.h"
#include "core/json_reader.h"

namespace tavo::db {
namespace {

// Wrapping the text in a Json value lets the library do the quoting and escaping. Its default
// handler throws on malformed UTF-8, which becomes std::invalid_argument here.
void appendQuoted(std::string& out, const std::string& text, InvalidText invalidText) {
  if (invalidText == InvalidText::kReplace) {
    // The first three arguments are dump's defaults, given only to reach the fourth.
    out += records::Json(text).dump(-1, ' ', false, records::Json::error_handler_t::replace);
    return;
  }
  try {
    out += records::Json(text).dump();
  } catch (const records::Json::exception&) {
    throw std::invalid_argument("Text is not valid UTF-8");
  }
}

void append(std::string& out, const records::Json& json, InvalidText invalidText) {
  switch (json.type()) {
    case records::Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : json.items()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, key, invalidText);
        out += ':';
        append(out, value, invalidText);
      }
      out += '}';
      break;
    }
    case records::Json::value_t::array:
      out += '[';
      for (std::size_t i = 0; i < json.size(); ++i) {
        if (i > 0) out += ',';
        append(out, json[i], invalidText);
      }
      out += ']';
      break;
    case records::Json::value_t::string:
      appendQuoted(out, json.get_ref<const std::string&>(), invalidText);
      break;
    case records::Json::value_t::number_float: {
      const double value = json.get<double>();
      // The writers never put a non-finite number into a tree; should one arrive, keep it as text.
      if (std::isfinite(value)) {
        out += core::formatDouble(value);
      } else {
        // JSON has no number for NaN or infinity, so the value is written as a quoted string.
        appendQuoted(out, core::formatDouble(value), invalidText);
      }
      break;
    }
    // Without this case the default branch would let dump write an object of byte numbers.
    case records::Json::value_t::binary:
      throw std::invalid_argument("Binary values have no JSON text");
    default:
      out += json.dump();
      break;
  }
}

}  // namespace

std::string writeJsonText(const records::Json& json, InvalidText invalidText) {
  std::string out;
  append(out, json, invalidText);
  return out;
}

records::Json parseJsonText(std::string_view text) {
  try {
    return core::readOrderedJson(text);
  } catch (const core::MalformedJsonError& error) {
    throw records::JsonReadError(std::string("not JSON: ") + error.what());
  }
}

}  // namespace tavo::db
