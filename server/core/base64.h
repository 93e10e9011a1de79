#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::core {

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks), used for byte arrays in
// stored preferences and for HTTP credentials and nonces.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::string encodeBase64(std::string_view bytes);

// nullopt unless `text` is complete padded Base64 with nothing else in it.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
// The same, but the closing "=" may also be left out (signatures from other tools); still nothing outside the
// alphabet, no blanks or line breaks.
std::optional<std::vector<std::uint8_t>> decodeBase64WithOptionalPadding(std::string_view text);

}  // namespace tavo::core
