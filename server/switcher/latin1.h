#pragma once

#include <string>

namespace tavo::switcher {

// UTF-8 text as the ISO-8859-1 bytes the mixers' text protocols speak; a character outside it becomes "?".
std::string toLatin1(const std::string& utf8);

}  // namespace tavo::switcher
