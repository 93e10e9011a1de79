#pragma once

#include <string>
#include <string_view>

namespace tavo::switcher {

// UTF-8 text as the ISO-8859-1 bytes the mixers' text protocols speak; a character outside it becomes "?".
std::string toLatin1(const std::string& utf8);

// Input ids go into the mixers' command lines unquoted: a control character would end the line or start another
// command, and each of `separators` would end the value. std::invalid_argument names `what`.
void requireLineSafeId(const std::string& id, std::string_view separators = {},
                       const std::string& what = "A switcher input id");

}  // namespace tavo::switcher
