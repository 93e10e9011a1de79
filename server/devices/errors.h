#pragma once

#include "core/state_error.h"

namespace tavo::devices {

// The operation needs state that is not there, such as an active project or a stored row for a device.
class IllegalStateError : public core::StateError {
 public:
  using core::StateError::StateError;
};

}  // namespace tavo::devices
