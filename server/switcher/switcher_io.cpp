/*
 * Runs the shared I/O loop on its own thread, from construction until close() stops it.
 */
#include "switcher/switcher_io.h"

#include <exception>

#include "core/logging.h"

namespace tavo::switcher {

// The work guard keeps run() from returning while no handler is pending.
SwitcherIo::SwitcherIo() : work_(boost::asio::make_work_guard(context_)) {
  thread_ = runtime::Thread("switcher-io", [this] {
    ioThread_ = std::this_thread::get_id();
    core::Logger logger("tavo.switcher");
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& error) {
        // One handler's failure must not end every driver's I/O.
        logger.error("Unexpected error in switcher I/O: %s", error.what());
      }
    }
  });
}

SwitcherIo::~SwitcherIo() {
  close();
}

void SwitcherIo::close() {
  work_.reset();
  context_.stop();
  // A thread cannot join itself, so a close() from a handler skips the join; a repeated close()
  // finds nothing joinable.
  if (thread_.joinable() && !isIoThread()) thread_.join();
}

}  // namespace tavo::switcher
