#pragma once

#include <exception>
#include <utility>

#include "runtime/future.h"

namespace tavo::ptz {

// An absolute move whose request goes out in the background: it ends as the camera's arrival does, or fails with
// the request's failure at once, so a camera that never got the move is neither waited for nor holds cuts to it.
// Cancelling the move stops waiting for the arrival. Copies share one move; callable from any thread.
class SentMove {
 public:
  explicit SentMove(runtime::Future<void> arrival) : arrival_(std::move(arrival)) {
    promise_.onCancel([arrival = arrival_] { arrival.cancel(); });
    arrival_.onComplete([promise = promise_](const runtime::Future<void>& done) {
      if (done.hasError()) {
        promise.setError(done.error());
      } else {
        promise.setValue();
      }
    });
  }

  runtime::Future<void> future() const { return promise_.future(); }
  // The request did not reach the camera, or the camera refused it.
  void requestFailed(std::exception_ptr error) const {
    if (promise_.setError(std::move(error))) arrival_.cancel();
  }

 private:
  runtime::Promise<void> promise_;
  runtime::Future<void> arrival_;
};

}  // namespace tavo::ptz
