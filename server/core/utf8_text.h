#pragma once

#include <string>
#include <string_view>

namespace tavo::core {

// The bytes as valid UTF-8: every malformed sequence (a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a value above U+10FFFF) becomes one U+FFFD. Texts that native libraries hand over
// pass through it before they reach JSON or the log.
std::string toValidUtf8(std::string_view bytes);

}  // namespace tavo::core
