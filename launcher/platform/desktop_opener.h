#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::launcher {

// The program and arguments that open `folder` in the desktop's file manager on the system named `osName`:
// "open" on macOS, "cmd /c start" on Windows, "xdg-open" elsewhere. The folder stays one argument.
std::vector<std::string> folderOpenerCommand(const std::string& osName, const std::filesystem::path& folder);

// Starts the opener and waits at most `wait` for it; its exit code is not looked at and an opener still running
// afterwards is left alone. Throws std::system_error when the opener cannot be started, core::InterruptedError
// when the wait is interrupted.
void openDirectory(const std::string& osName, const std::filesystem::path& folder,
                   std::chrono::milliseconds wait = std::chrono::seconds(3));

}  // namespace tavo::launcher
