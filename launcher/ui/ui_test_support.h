#pragma once

// Helpers of the window tests: answering modal dialogs from a timer, waiting with the event loop running, and
// a launcher over the fake server in a scratch installation.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>

#include "core/memory_preference_store.h"
#include "launcher/test_support.h"
#include "launcher/ui/launcher_app.h"
#include "launcher/ui/main_window.h"

namespace tavo::launcher::ui::test {

// Runs each step on the next modal window that opens (one step per window, in order) while the caller blocks
// in exec(). A step may inspect the window and must close it.
class ModalScript {
 public:
  using Step = std::function<void(QWidget* modal)>;

  explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == last_ || steps_.empty()) return;
      last_ = modal;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step(modal);
    });
    timer_.start();
  }
  bool done() const { return steps_.empty(); }

 private:
  std::deque<Step> steps_;
  QTimer timer_;
  QWidget* last_ = nullptr;
};

inline void pressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

inline bool processUntil(const std::function<bool()>& condition, int millis = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < millis) {
    if (condition()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return condition();
}

// What the event loop answers when it still runs at the end of the window of closeOnceAndRun.
constexpr int kStillRunning = 99;

// Closes the app's window once from inside the application's own event loop and runs that loop: its exit code, or
// kStillRunning when it still ran after `limit`.
inline int closeOnceAndRun(LauncherApp& app, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
  watchdog.start(limit);
  QTimer::singleShot(0, app.window(), [&] { app.window()->close(); });
  return QApplication::exec();
}

template <typename T>
T* child(QWidget* parent, const char* name) {
  auto* found = parent->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// A launcher whose server is the fake, in a scratch installation; nothing leaves the test.
struct LauncherRig {
  explicit LauncherRig(const std::string& script = "exit 0\n") {
    std::filesystem::create_directories(scratch.path() / "app");
    std::filesystem::copy_file(TAVO_FAKE_SERVER, scratch.path() / "app" / "scenovaxServer-runner");
    std::ofstream(scratch.path() / "script") << script;
    system.executable = scratch.path() / "app" / "ScenovaxStarter";
    system.home = (scratch.path() / "home").string();
    system.env = {{"PATH", "/usr/bin:/bin"}, {"FAKE_SERVER_SCRIPT", (scratch.path() / "script").string()}};
    auto& node = store.node(Config::kNodePath);
    node.put("httpPort", std::to_string(tavo::launcher::test::freePort()));
    node.put("httpsPort", std::to_string(tavo::launcher::test::freePort()));
    delays.shutdownAnswer = std::chrono::milliseconds(600);
    delays.shutdownWait = std::chrono::milliseconds(500);
    delays.minStartInterval = std::chrono::milliseconds(100);
  }

  std::unique_ptr<LauncherApp> makeApp() {
    LauncherEnvironment environment(system, store.node(Config::kNodePath), processes,
                                    LauncherSettings::fromEntries(settings), delays);
    environment.update = update;
    environment.openWebpage = [this](const QString& address) { opened.push_back(address.toStdString()); };
    environment.openFolder = [this](const std::filesystem::path& folder) { openedFolders.push_back(folder); };
    environment.listAddresses = [this] { return addresses; };
    environment.echo = [](std::string_view) {};
    if (!realQuit) environment.quitApplication = [this] { ++quits; };
    return std::make_unique<LauncherApp>(std::move(environment));
  }

  std::string requests() const {
    std::ifstream in(scratch.path().string() + "/script.requests");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  tavo::launcher::test::ScratchFolder scratch{"ui"};
  tavo::launcher::test::FakeSystemInfo system;
  core::MemoryPreferenceStore store;
  tavo::launcher::test::FakeProcessTable processes;
  WatcherDelays delays;
  std::map<std::string, std::string> settings;  // launcher.properties
  DownloadOptions update;
  std::vector<std::string> addresses;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> openedFolders;
  int quits = 0;
  bool realQuit = false;  // the application's own quit instead of counting calls
};

}  // namespace tavo::launcher::ui::test
