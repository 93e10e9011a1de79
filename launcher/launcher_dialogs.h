#pragma once

#include <optional>
#include <string>

namespace tavo::launcher {

// The launcher's modal dialogs as the GUI builds them. Every call runs on the GUI thread and returns when the
// dialog has closed (a nested event loop keeps the GUI alive meanwhile); Alerts hands them over from workers.
class LauncherDialogs {
 public:
  virtual ~LauncherDialogs() = default;

  // The themed error dialog: "Error" as title and header, the message, one OK button.
  virtual void showError(const std::string& message) = 0;
  // The same dialog without the theme (the log folder could not be opened).
  virtual void showPlainError(const std::string& message) = 0;
  // "Stop running instance" (true), "Ignore" (false) or "Check again" (nullopt); the frame cannot close it.
  virtual std::optional<bool> askIfExistingInstanceShouldBeKilled(const std::string& content) = 0;
};

}  // namespace tavo::launcher
