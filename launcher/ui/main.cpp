// ScenovaxStarter: the desktop launcher of the server.
#include <QApplication>
#include <memory>

#include "core/file_preference_store.h"
#include "core/logging.h"
#include "launcher/launcher_settings.h"
#include "launcher/platform/shutdown_hook.h"
#include "launcher/ui/launcher_app.h"

int main(int argc, char** argv) {
  using namespace tavo;
  // Before any thread exists, so only the shutdown hook's thread takes these signals.
  launcher::ShutdownHook::blockTerminationSignals();
  core::LogSettings logSettings;
  logSettings.file.clear();
  logSettings.consoleToStderr = true;  // stdout carries the server's console
  core::configureLogging(logSettings);
  core::setCurrentThreadName("main");

  QApplication application(argc, argv);
  launcher::HostSystemInfo system;
  launcher::ProcProcessTable processes;
  std::unique_ptr<core::FilePreferenceStore> store;
  try {
    store = std::make_unique<core::FilePreferenceStore>(launcher::preferencesRoot(system));
  } catch (const std::exception& e) {
    // A relative folder, or no home folder to find the default in: said, rather than an abort.
    core::Logger("launcher.GUI").error("Cannot open the preference store: %s", e.what());
    return 1;
  }
  launcher::ui::LauncherEnvironment environment(system, store->node(launcher::Config::kNodePath), processes,
                                                launcher::LauncherSettings::load(system));
  environment.installShutdownHook = true;
  launcher::ui::LauncherApp app(std::move(environment));
  app.start();
  return application.exec();
}
