#pragma once

#include <string>

#include "records/json_codec.h"

namespace tavo::db {

// What to do with a text that is not valid UTF-8: a document to be stored refuses it; an answer shows rows that
// older versions stored with such bytes, each malformed sequence as U+FFFD, rather than failing for them all.
enum class InvalidText { kRefuse, kReplace };

// Compact JSON text with 64-bit floats in Java's shortest form ("12.0", "1.0E-4"), which the stored documents use.
// With kRefuse, throws std::invalid_argument when a text in the document is not valid UTF-8.
std::string writeJsonText(const records::Json& json, InvalidText invalidText = InvalidText::kRefuse);

// Parses JSON text; text that is not JSON fails with records::JsonReadError.
records::Json parseJsonText(std::string_view text);

}  // namespace tavo::db
