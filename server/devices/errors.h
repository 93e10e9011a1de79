#pragma once

#include <stdexcept>

namespace tavo::devices {

// The operation needs state that is not there, such as an active project or a stored row for a device.
class IllegalStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace tavo::devices
