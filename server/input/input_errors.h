#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavo::input {

// A source could not be reached or opened: no such source, a camera that does not open, a refused connection.
// Input components show it as "Failed to open input: <message>" and retry after their error delay.
class InputIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A client of the source failed while processing a request; the cause, when there is one, says why and is
// what the user sees.
class InputProcessingError : public std::runtime_error {
 public:
  InputProcessingError(const std::string& what, std::exception_ptr cause = nullptr)
      : std::runtime_error(what), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// What a source whose stream ended before its first picture says, the reason after it where the kind knows one.
inline constexpr std::string_view kSentNoPicture = "The source sent no picture";

// A source delivered no usable frame; it ends the source's stream.
class InputReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavo::input
