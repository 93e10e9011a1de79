#pragma once

#include <stdexcept>
#include <string>

#include "core/interruption.h"

namespace tavo::runtime {

using core::InterruptedError;

// A result or an item did not arrive within its time limit.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& what = "Timed out") : std::runtime_error(what) {}
};

// The result was cancelled before it completed.
class CancelledError : public std::runtime_error {
 public:
  explicit CancelledError(const std::string& what = "Cancelled") : std::runtime_error(what) {}
};

// A bounded buffer of a stream overflowed under the fail policy.
class QueueFullError : public std::runtime_error {
 public:
  QueueFullError() : std::runtime_error("Queue is full") {}
};

// A hot stream had an item for a subscriber that had asked for no more.
class BackPressureError : public std::runtime_error {
 public:
  BackPressureError() : std::runtime_error("Could not emit item downstream due to lack of requests") {}
};

// An executor that is shut down refused a task.
class RejectedError : public std::runtime_error {
 public:
  explicit RejectedError(const std::string& what) : std::runtime_error(what) {}
};

// Every holder of a promise let go of it without setting a result, so nothing will ever complete it.
class BrokenPromiseError : public std::runtime_error {
 public:
  BrokenPromiseError() : std::runtime_error("Promise dropped without a result") {}
};

}  // namespace tavo::runtime
