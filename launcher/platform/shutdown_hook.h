#pragma once

#include <functional>
#include <thread>

namespace tavo::launcher {

// Ends the server when the launcher's own process ends: at a normal exit (the hook's destruction at the end of
// main) and on SIGTERM, SIGINT or SIGHUP, which a thread of its own takes with sigwait; the process then exits
// with 128 + the signal's number. blockTerminationSignals() must run first, before any other thread starts,
// so no thread takes these signals the default way.
class ShutdownHook {
 public:
  explicit ShutdownHook(std::function<void()> endServer);
  ~ShutdownHook();
  ShutdownHook(const ShutdownHook&) = delete;
  ShutdownHook& operator=(const ShutdownHook&) = delete;

  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and every thread it starts later) and ignores
  // SIGPIPE, so an echo to a closed stdout never ends the launcher.
  static void blockTerminationSignals();

 private:
  std::function<void()> endServer_;
  std::thread waiter_;
};

}  // namespace tavo::launcher
