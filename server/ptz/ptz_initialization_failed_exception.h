#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tavo::ptz {

// A camera controller could not be built or set up ("Camera is not responding", a host that cannot be found);
// controller components fail their enable with it. `cause` is the error behind it, if any.
class PTZInitializationFailedException : public std::runtime_error {
 public:
  explicit PTZInitializationFailedException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

}  // namespace tavo::ptz
