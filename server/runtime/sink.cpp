/*
 * Writes error log lines for failures that a stream cannot hand to a subscriber.
 */
#include "runtime/sink.h"

#include "core/logging.h"
#include "runtime/runtime_logger.h"

namespace tavo::runtime::detail {

void logDroppedFailure(std::exception_ptr error) {
  try {
    // An exception_ptr can only be read by rethrowing it; rethrowing null is undefined, so null
    // logs nothing.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    runtimeLogger().error("Stream failed and its subscriber has no failure handler: %s", e.what());
  } catch (...) {
    runtimeLogger().error("Stream failed and its subscriber has no failure handler");
  }
}

void logSubscriberFailure(const char* what) {
  runtimeLogger().error("Subscriber failed, cancelling its subscription: %s", what);
}

}  // namespace tavo::runtime::detail
