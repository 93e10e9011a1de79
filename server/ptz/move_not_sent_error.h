#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/future.h"

namespace tavo::ptz {

// A move to a position that the controller did not send, so the camera stays where it is: moveToPosition's future
// fails with it at once. Callers answer it as the reason nothing moved, never as a move made.
class MoveNotSentError : public std::runtime_error {
 public:
  enum class Reason {
    kNotConnected,  // "Camera is not connected"
    kNotSupported,  // the camera kind has no absolute moves
    kBusy,          // the camera is still taking another command
  };

  MoveNotSentError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}

  Reason reason() const { return reason_; }

  static runtime::Future<void> future(Reason reason, const std::string& message) {
    return runtime::makeFailedFuture<void>(std::make_exception_ptr(MoveNotSentError(reason, message)));
  }
  static runtime::Future<void> notConnected() { return future(Reason::kNotConnected, "Camera is not connected"); }

  // The refusal `move` failed with at once, if it did.
  static std::optional<MoveNotSentError> of(const runtime::Future<void>& move) {
    if (!move.hasError()) return std::nullopt;
    try {
      std::rethrow_exception(move.error());
    } catch (const MoveNotSentError& refusal) {
      return refusal;
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  Reason reason_;
};

}  // namespace tavo::ptz
