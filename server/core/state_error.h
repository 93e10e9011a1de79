#pragma once

#include <stdexcept>

namespace tavo::core {

// The operation needs state that is not there now: an active project, a running or stopped service, a component
// that is enabled, a camera that answers. The caller can change that state and try again, so it is no fault of
// the server; the REST layer answers 409 with the message.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace tavo::core
