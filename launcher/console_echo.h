#pragma once

#include <string_view>

namespace tavo::launcher {

// Writes "S " + line + a line feed to the launcher's stdout in one piece. An echo that cannot be written (a
// closed pipe, a full disk) is dropped: the server's console must never stop the launcher.
void echoToStdout(std::string_view line);

}  // namespace tavo::launcher
