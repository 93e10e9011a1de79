#pragma once

#include <string>

#include "records/json_codec.h"

namespace tavo::db {

// Compact JSON text with 64-bit floats in Java's shortest form ("12.0", "1.0E-4"), which the stored documents use.
// Throws std::invalid_argument when a text in the document is not valid UTF-8.
std::string writeJsonText(const records::Json& json);

// Parses JSON text; text that is not JSON fails with records::JsonReadError.
records::Json parseJsonText(std::string_view text);

}  // namespace tavo::db
