#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/platform/process_table.h"
#include "launcher/ui_bridge.h"

namespace tavo::launcher {

// Every dialog of the launcher, callable from any thread: the dialog itself is built and answered on the GUI
// thread through the bridge. The waiting forms are for workers only (WrongThreadError on the GUI thread); they
// raise the dialog's failure, and core::InterruptedError when the waiting thread is stopped.
class Alerts {
 public:
  Alerts(UiBridge& bridge, LauncherDialogs& dialogs) : bridge_(bridge), dialogs_(dialogs) {}

  void showError(const std::string& message, bool wait);
  void showPlainErrorDoNotWait(const std::string& message);
  void showFailedToFindLogFolderDoNotWait();
  std::optional<bool> askIfExistingInstanceShouldBeKilled(const std::vector<ProcessHandle>& processes);
  void showFailedToKillRunningInstance(const std::vector<ProcessHandle>& survivors);
  // true: download automatically (only when `automaticAvailable`), false: open the downloads page, nullopt:
  // ignore. Blank versions read "(unknown)".
  std::optional<bool> askShouldDownloadNewVersion(const std::string& currentVersion, const std::string& latestVersion,
                                                  bool automaticAvailable);
  // Waiting forms for the installation's worker.
  WindowHandle findOwnerWindow();
  void showDownloadProgress(WindowHandle owner, const std::string& title, const std::string& header,
                            std::shared_ptr<DownloadTask> task);

  // "12, 345"
  static std::string listProcessIds(const std::vector<ProcessHandle>& processes);

  UiBridge& bridge() { return bridge_; }

 private:
  UiBridge& bridge_;
  LauncherDialogs& dialogs_;
  core::Logger logger_{"launcher.Alerts"};
};

}  // namespace tavo::launcher
