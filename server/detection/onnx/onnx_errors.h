#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tavo::detection::onnx {

// A model that does not fit its code, or whose inference failed; the runtime's error, when there is one, is
// kept as the cause. Callers tell it apart from a missing model file and from the runtime's own Ort::Exception.
class OnnxModelException : public std::runtime_error {
 public:
  explicit OnnxModelException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  // Null when the model itself was at fault.
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// No candidate place held a readable model file; the message lists every place looked at.
class ModelNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavo::detection::onnx
