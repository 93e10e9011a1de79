#include "runtime/sink.h"

#include "core/logging.h"

namespace tavo::runtime::detail {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.runtime");
  return instance;
}

}  // namespace

void logDroppedFailure(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logger().error("Stream failed and its subscriber has no failure handler: %s", e.what());
  } catch (...) {
    logger().error("Stream failed and its subscriber has no failure handler");
  }
}

void logSubscriberFailure(const char* what) {
  logger().error("Subscriber failed, cancelling its subscription: %s", what);
}

}  // namespace tavo::runtime::detail
