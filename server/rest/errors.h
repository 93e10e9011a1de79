#pragma once

#include <stdexcept>
#include <string>

namespace tavo::rest {

// A request that a resource (or the REST layer) finds invalid: answered 400 with the message as the bare body.
class BadRequestError : public std::runtime_error {
 public:
  explicit BadRequestError(const std::string& message, std::string kind = "tavo::rest::BadRequestError")
      : std::runtime_error(message), kind_(std::move(kind)) {}
  // The error's type as the log line names it.
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// The thing a request names does not exist: answered 404 with the message as the body.
class NotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request clashes with what the thing it names is doing now: answered 409 with the message as the body.
class ConflictError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bound that all requests share is reached now (memory for request bodies): answered 503 with the message and
// a Retry-After, since the same request may pass a moment later.
class UnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request needs more than the server ever gives one request: answered 413 with the message.
class TooLargeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A valid request that the server could not carry out (a file it cannot write): answered 500 with the message as
// the body, so that the caller learns what failed; the message says why without paths or secrets.
class FailedOperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path or query parameter whose text cannot be converted, answered before the operation runs with a body that
// names the parameter and the text: 404 for a path, which names no resource then, 400 for a query, which is a
// malformed request to a resource that exists.
class ParameterError : public std::runtime_error {
 public:
  explicit ParameterError(const std::string& message, int status = 404)
      : std::runtime_error(message), status_(status) {}

  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace tavo::rest
