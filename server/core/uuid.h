#pragma once

#include <string>
#include <string_view>

namespace tavo::core {

// A random (version 4) UUID in its standard lower-case text form, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string randomUuid();

// Whether `text` is a UUID in that text form (any version, either letter case).
bool isUuid(std::string_view text);

}  // namespace tavo::core
