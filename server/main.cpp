#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "app/application.h"
#include "core/configuration.h"
#include "core/logging.h"

namespace {

// SIGINT and SIGTERM are taken by a thread of their own so that the stop runs outside a signal handler.
class SignalWatcher {
 public:
  SignalWatcher(tavo::app::Application& application, sigset_t signals)
      : thread_([&application, signals] {
          tavo::core::setCurrentThreadName("signals");
          int received = 0;
          sigwait(&signals, &received);
          application.requestStop();
        }) {}
  // Wakes the watcher when the stop came from elsewhere (the shutdown request), then joins it.
  ~SignalWatcher() {
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every later thread inherits the mask
  std::signal(SIGPIPE, SIG_IGN);
  tavo::core::setCurrentThreadName("main");

  try {
    auto configuration = tavo::core::Configuration::load("application.properties");
    tavo::core::LogSettings logSettings;
    logSettings.file = configuration.getString("log.file");
    tavo::core::configureLogging(logSettings);
    tavo::app::Application application(std::move(configuration));
    int status = 0;
    {
      SignalWatcher watcher(application, signals);
      status = application.run();
    }
    tavo::core::shutdownLogging();
    return status;
  } catch (const std::exception& error) {
    tavo::core::Logger("tavo.app").error("Start failed: %s", error.what());
    tavo::core::shutdownLogging();
    return 1;
  }
}
