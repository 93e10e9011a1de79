/*
 * Assembles the launcher and carries it from start to shutdown. The constructor fills in defaults
 * for empty hooks and builds the watcher and the update context; start() launches the watcher and
 * shows the window. Close requests from the window go to stopServer(), which escalates from one
 * call to the next, while stop() is the final teardown, run from aboutToQuit or the destructor.
 * closing_ and stopped_ keep these overlapping paths from repeating a step.
 */
#include "launcher/ui/launcher_app.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QUrl>
#include <locale>

#include "core/interruption.h"
#include "launcher/file_helper.h"
#include "launcher/local_network.h"
#include "launcher/platform/desktop_opener.h"
#include "launcher/platform/local_addresses.h"
#include "launcher/ui/main_window.h"
#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {

LauncherApp::LauncherApp(LauncherEnvironment environment)
    : environment_(std::move(environment)),
      config_(environment_.preferences, FileHelper::getDefaultUserDataDirectoryPath(environment_.system)),
      bridge_(this),
      alerts_(bridge_, dialogs_) {
  // Hooks given by the caller are kept. The gaps have to be filled before the contexts below are
  // built, since those take hooks from environment_.
  if (!environment_.openWebpage) {
    environment_.openWebpage = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
  }
  if (!environment_.openFolder) {
    environment_.openFolder = [this](const std::filesystem::path& folder) {
      openDirectory(environment_.system.osName(), folder);
    };
  }
  if (!environment_.listAddresses) environment_.listAddresses = listIPv4Addresses;
  if (!environment_.chooseFolder) environment_.chooseFolder = chooseFolderWithSystemDialog;
  // exit(), not quit(): quit() first asks the windows to close, and the window consumes every close request (it
  // asks the server to stop instead), which would cancel the quit and leave the launcher running for good.
  if (!environment_.quitApplication) environment_.quitApplication = [] { QCoreApplication::exit(0); };
  watcher_ = std::make_unique<ServerWatcher>(
      WatcherContext{config_, bridge_, alerts_, environment_.system, environment_.processes, environment_.settings,
                     environment_.delays, environment_.quitApplication,
                     [this](const std::string& startLine) { startUpdateCheck(startLine); }, environment_.echo});
  updateContext_ = std::make_unique<UpdateContext>(
      UpdateContext{bridge_, alerts_, environment_.system, *watcher_, environment_.settings,
                    [this](const std::string& address) { environment_.openWebpage(QString::fromStdString(address)); },
                    environment_.update});
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { stop(); });
}

LauncherApp::~LauncherApp() {
  stop();
  // The window was built on the watcher and its actions capture this object, so it goes before the
  // members are destroyed.
  window_.reset();
}

void LauncherApp::start() {
  QLocale::setDefault(QLocale(QLocale::English));
  // The classic locale fixes number formatting in C++ streams, such as the decimal point, whatever
  // the user's system is set to.
  std::locale::global(std::locale::classic());
  QGuiApplication::setQuitOnLastWindowClosed(false);
  watcher_->start();
  if (environment_.installShutdownHook) {
    shutdownHook_ = std::make_unique<ShutdownHook>([this] {
      // The process is looked up when the hook runs, since there may be none at the time the hook
      // is installed.
      if (auto process = watcher_->getProcess()) process->terminate();
    });
  }
  window_ = buildWindow();
  ensureResources();
  window_->setWindowIcon(QIcon(":/icon.png"));
  window_->show();
}

std::unique_ptr<MainWindow> LauncherApp::buildWindow() {
  auto logFolder = FileHelper::getLogFileDirectory(environment_.system, &config_);
  if (!logFolder) {
    logger_.warn("Could not determine log folder.");
    // The alert does not wait, and the window is still built, with an empty log folder.
    alerts_.showFailedToFindLogFolderDoNotWait();
  }
  auto addresses = determineLocalIP(
      [this](std::vector<std::string>& out) {
        for (auto& address : environment_.listAddresses()) out.push_back(std::move(address));
      },
      logger_);
  MainWindowActions actions;
  actions.openWebpage = environment_.openWebpage;
  actions.openLogFolder = [this](const std::filesystem::path& folder) { openLogFolder(folder); };
  actions.openSettings = [this] {
    SettingsDialog::show(window_.get(), config_, *watcher_, environment_.system.osName(), environment_.chooseFolder);
  };
  actions.closeRequested = [this] { stopServer(); };
  return std::make_unique<MainWindow>(*watcher_, std::move(actions), logFolder, addresses,
                                      environment_.settings.docsSite());
}

void LauncherApp::openLogFolder(const std::filesystem::path& folder) {
  try {
    environment_.openFolder(folder);
  } catch (const core::InterruptedError&) {
    // the GUI is ending
  } catch (const std::exception& e) {
    auto path = std::filesystem::absolute(folder).string();
    logger_.error("Failed to open log folder: %s. Cause: %s", path, e.what());
    alerts_.showPlainErrorDoNotWait("Could not open the log folder:\n" + path);
  }
}

void LauncherApp::startUpdateCheck(const std::string& startLine) {
  std::lock_guard lock(updateMutex_);
  // One check per launcher run: a later start line finds the checker and is ignored. The mutex is
  // shared with stop(), which reads the same pointer.
  if (updateChecker_) return;
  updateChecker_ = std::make_unique<UpdateChecker>(startLine, *updateContext_);
  updateChecker_->start();
}

void LauncherApp::stopServer() {
  watcher_->setShouldStop(true);
  if (watcher_->hasEndedGracefully()) {
    logger_.info("Server already terminated");
    return;
  }
  // While the server has not ended, the first request asks it to shut down and keeps the launcher
  // open. The second interrupts the watcher and quits the application; later ones do nothing.
  switch (closing_) {
    case Closing::no:
      logger_.info("Sending shutdown request");
      closing_ = Closing::serverAsked;
      watcher_->shutDownServer();
      return;
    case Closing::serverAsked:
      logger_.info("Destroying process and exiting");
      // Set before quitting, because aboutToQuit leads through stop() back into this method, which
      // must then find the exit under way.
      closing_ = Closing::exiting;
      watcher_->interrupt();
      environment_.quitApplication();
      return;
    case Closing::exiting:
      return;  // under way, and said once
  }
}

void LauncherApp::stop() {
  // Both aboutToQuit and the destructor end here, so the second call has to do nothing.
  if (stopped_) return;
  stopped_ = true;
  stopServer();
  // No grace period at this stage: a process still held by the watcher after the request above is
  // killed at once.
  if (auto process = watcher_->getProcess()) process->kill();
  // Workers waiting for a dialog are released before any thread is joined.
  bridge_.close();
  watcher_->interrupt();
  watcher_->join();
  // The watcher has been joined by now, which matters because its start callback is what creates
  // the checker looked up here.
  std::lock_guard lock(updateMutex_);
  if (updateChecker_) {
    updateChecker_->interrupt();
    updateChecker_->join();
  }
}

}  // namespace tavo::launcher::ui
