#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo::core {

// The bytes as valid UTF-8: every malformed sequence (a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a value above U+10FFFF) becomes one U+FFFD. Texts that native libraries hand over
// pass through it before they reach JSON or the log.
std::string toValidUtf8(std::string_view bytes);

// True when every byte belongs to a well-formed UTF-8 sequence, by the same rules as toValidUtf8.
bool isValidUtf8(std::string_view bytes);

// The length of the well-formed sequence that starts at `at` (1 to 4), or 0 when the bytes there are malformed.
// `malformed` then gets the number of bytes that belong to the broken sequence (at least 1).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at, std::size_t* malformed = nullptr);

}  // namespace tavo::core
