#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/application.h"
#include "core/configuration.h"
#include "core/logging.h"
#include "runtime/thread.h"

namespace {

// SIGINT and SIGTERM are taken by a thread of their own so that the stop runs outside a signal handler.
class SignalWatcher {
 public:
  SignalWatcher(tavo::app::Application& application, sigset_t signals)
      : thread_("signals", [&application, signals] {
          int received = 0;
          sigwait(&signals, &received);
          application.requestStop();
        }) {}
  // Wakes the watcher when the stop came from elsewhere (the shutdown request), then joins it.
  ~SignalWatcher() {
    pthread_kill(thread_.nativeHandle(), SIGTERM);
    thread_.join();
  }

 private:
  tavo::runtime::Thread thread_;
};

// Tesseract's OpenMP threads spin while they wait: on a busy machine one slide reading then takes seconds
// instead of milliseconds. The runtime reads its thread limit when it loads, so without one set the runner starts
// itself once more with a limit of one (same process id); should that fail it goes on as it is.
void limitOpenMpThreads(char** argv) {
#ifdef __linux__
  if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace

int main(int, char** argv) {
  limitOpenMpThreads(argv);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every later thread inherits the mask
  std::signal(SIGPIPE, SIG_IGN);
  // A write past a file-size limit (ulimit -f of a service manager or a container) fails with EFBIG and is answered
  // like a full disk, instead of ending the server in the middle of a request.
  std::signal(SIGXFSZ, SIG_IGN);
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
