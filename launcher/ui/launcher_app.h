#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/mutex.h"
#include "core/preference_store.h"
#include "launcher/alerts.h"
#include "launcher/auto_downloader.h"
#include "launcher/config.h"
#include "launcher/launcher_settings.h"
#include "launcher/platform/process_table.h"
#include "launcher/platform/shutdown_hook.h"
#include "launcher/platform/system_info.h"
#include "launcher/server_watcher.h"
#include "launcher/ui/qt_dialogs.h"
#include "launcher/ui/qt_ui_bridge.h"
#include "launcher/ui/settings_dialog.h"
#include "launcher/update_checker.h"

namespace tavo::launcher::ui {

class MainWindow;

// What the launcher takes from its surroundings; main() passes the machine's, tests their own.
struct LauncherEnvironment {
  LauncherEnvironment(const SystemInfo& system, core::PreferenceNode& preferences, ProcessTable& processes,
                      LauncherSettings settings, WatcherDelays delays = {})
      : system(system), preferences(preferences), processes(processes), settings(std::move(settings)), delays(delays) {}

  const SystemInfo& system;
  core::PreferenceNode& preferences;
  ProcessTable& processes;
  LauncherSettings settings;
  WatcherDelays delays;
  bool installShutdownHook = false;                         // signals are the process's: only main() asks for it
  std::function<void(const QString& address)> openWebpage;  // default: the desktop's browser
  std::function<void(const std::filesystem::path& folder)> openFolder;  // default: the file manager
  std::function<std::vector<std::string>()> listAddresses;              // default: the machine's interfaces
  SettingsDialog::FolderChooser chooseFolder;                           // default: the system's chooser
  std::function<void(std::string_view line)> echo;                      // default: stdout
  std::function<void()> quitApplication;                                // default: QCoreApplication::exit(0)
  DownloadOptions update;  // time-outs and staging folder of the update check and installation
};

// The launcher's application object: creates the settings and the watcher, starts the watcher, builds the
// window and decides what closing it and the end of the application do to the server. GUI thread throughout.
class LauncherApp final : public QObject {
 public:
  explicit LauncherApp(LauncherEnvironment environment);
  ~LauncherApp() override;

  // Starts the watcher, registers the shutdown hook and shows the window.
  void start();
  // A close request of the window: the first one asks the server to stop (over HTTP, else through its process)
  // and returns at once, the second one ends the launcher and the server, later ones do nothing.
  void stopServer();
  // The application is ending (aboutToQuit): ends a server still held, releases waiting workers, joins.
  void stop();

  Config& config() { return config_; }
  ServerWatcher& watcher() { return *watcher_; }
  MainWindow* window() { return window_.get(); }
  UiBridge& bridge() { return bridge_; }

  // The window's content, built anew with its own log-folder and address lookups.
  std::unique_ptr<MainWindow> buildWindow();

 private:
  void openLogFolder(const std::filesystem::path& folder);
  // The watcher's first start line of this run (watcher thread).
  void startUpdateCheck(const std::string& startLine);

  LauncherEnvironment environment_;
  core::Logger logger_{"launcher.GUI"};
  Config config_;
  QtUiBridge bridge_;
  QtLauncherDialogs dialogs_;
  Alerts alerts_;
  std::unique_ptr<ServerWatcher> watcher_;
  std::unique_ptr<UpdateContext> updateContext_;
  core::Mutex updateMutex_;
  std::unique_ptr<UpdateChecker> updateChecker_ TAVO_GUARDED_BY(updateMutex_);
  std::unique_ptr<ShutdownHook> shutdownHook_;
  std::unique_ptr<MainWindow> window_;
  enum class Closing { no, serverAsked, exiting };
  Closing closing_ = Closing::no;
  bool stopped_ = false;
};

}  // namespace tavo::launcher::ui
