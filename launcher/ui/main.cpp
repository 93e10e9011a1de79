// ScenovaxStarter: the desktop launcher of the server.
#include <QApplication>

#include "core/file_preference_store.h"
#include "core/logging.h"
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
  auto root = system.environment("tavosuite.preferences-dir");
  core::FilePreferenceStore store(root && !root->empty() ? std::filesystem::path(*root)
                                                         : core::FilePreferenceStore::defaultRoot());
  launcher::ui::LauncherEnvironment environment(system, store.node(launcher::Config::kNodePath), processes,
                                                launcher::LauncherSettings::load(system));
  environment.installShutdownHook = true;
  launcher::ui::LauncherApp app(std::move(environment));
  app.start();
  return application.exec();
}
