#include "launcher/platform/shutdown_hook.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/logging.h"

namespace tavo::launcher {
namespace {

// Sent to the waiter by the destructor, so it leaves sigwait without ending the process.
constexpr int kWakeSignal = SIGUSR2;

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGTERM, SIGINT, SIGHUP, kWakeSignal}) sigaddset(&set, number);
  return set;
}

}  // namespace

void ShutdownHook::blockTerminationSignals() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

ShutdownHook::ShutdownHook(std::function<void()> endServer) : endServer_(std::move(endServer)) {
  waiter_ = std::thread([this] {
    core::setCurrentThreadName("shutdown-hook");
    sigset_t set = terminationSignals();
    int number = 0;
    while (sigwait(&set, &number) == 0) {
      if (number == kWakeSignal) return;
      endServer_();
      std::fflush(stdout);
      std::fflush(stderr);
      // Quick exit: the GUI and worker threads are still running and must not be torn down under them.
      std::_Exit(128 + number);
    }
  });
}

ShutdownHook::~ShutdownHook() {
  pthread_kill(waiter_.native_handle(), kWakeSignal);
  waiter_.join();
  endServer_();
}

}  // namespace tavo::launcher
