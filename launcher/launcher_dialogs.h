#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tavo::launcher {

class DownloadTask;

// A window of the GUI as workers hand it on; only the GUI side looks inside. Null: no window.
using WindowHandle = void*;

// The launcher's modal dialogs as the GUI builds them. Every call runs on the GUI thread and returns when the
// dialog has closed (a nested event loop keeps the GUI alive meanwhile); Alerts hands them over from workers.
class LauncherDialogs {
 public:
  virtual ~LauncherDialogs() = default;

  // The themed error dialog: "Error" as title and header, the message, one OK button.
  virtual void showError(const std::string& message) = 0;
  // The same dialog without the theme (the log folder could not be opened).
  virtual void showPlainError(const std::string& message) = 0;
  // "Stop running instance" (true), "Ignore" (false, the default) or "Check again" (nullopt); the frame cannot
  // close it.
  virtual std::optional<bool> askIfExistingInstanceShouldBeKilled(const std::string& content) = 0;
  // The update question: "Download Automatically" (true; a button only when `automaticOffered`), "Open Downloads
  // Page" (false) or "Ignore" (nullopt); the frame cannot close it.
  virtual std::optional<bool> askShouldDownloadNewVersion(const std::string& content, bool automaticOffered) = 0;
  // The first of the application's windows that is showing.
  virtual WindowHandle findOwnerWindow() = 0;
  // Opens the progress window of `task` and returns at once; it follows the task until the task ends.
  virtual void showDownloadProgress(WindowHandle owner, const std::string& title, const std::string& header,
                                    std::shared_ptr<DownloadTask> task) = 0;
};

}  // namespace tavo::launcher
