#pragma once

#include "launcher/launcher_dialogs.h"

namespace tavo::launcher::ui {

// The launcher's dialogs as Qt message boxes: modal for the whole application, without an owner window, and
// themed except the plain error. Buttons the launcher labels itself take the action role, so a box with
// several of them ignores the frame's close button.
class QtLauncherDialogs final : public LauncherDialogs {
 public:
  // LauncherDialogs
  void showError(const std::string& message) override;
  void showPlainError(const std::string& message) override;
  std::optional<bool> askIfExistingInstanceShouldBeKilled(const std::string& content) override;
  std::optional<bool> askShouldDownloadNewVersion(const std::string& content, bool automaticOffered) override;
  WindowHandle findOwnerWindow() override;
  // The failure of the task is shown with showError() on a later turn of the event loop.
  void showDownloadProgress(WindowHandle owner, const std::string& title, const std::string& header,
                            std::shared_ptr<DownloadTask> task) override;
};

}  // namespace tavo::launcher::ui
