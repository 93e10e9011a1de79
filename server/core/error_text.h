#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tavo::core {

// The message of a caught error, for log lines and feedback; `unknown` for an error that is no std::exception.
inline std::string errorMessage(const std::exception_ptr& error, std::string_view unknown = "unknown error") {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return std::string(unknown);
}

}  // namespace tavo::core
