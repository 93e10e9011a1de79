#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tavo::decklink {

// The errors of the capture bridge binding. Each may carry the failure that caused it.
class DeckLinkException : public std::runtime_error {
 public:
  explicit DeckLinkException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }
  // The short type name that diagnostics print.
  virtual const char* typeName() const { return "DeckLinkException"; }

 private:
  std::exception_ptr cause_;
};

// A session cannot be created or bound, or the bridge (or one of its functions) is not there.
class DeckLinkInitializationException : public DeckLinkException {
 public:
  using DeckLinkException::DeckLinkException;
  const char* typeName() const override { return "DeckLinkInitializationException"; }
};

// An operation on a session, or the device listing, failed.
class DeckLinkOperationException : public DeckLinkException {
 public:
  using DeckLinkException::DeckLinkException;
  const char* typeName() const override { return "DeckLinkOperationException"; }
};

// The dynamic loader could not find or load the bridge library.
class NativeLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of the innermost cause, or that error's type name when its message is blank; "unknown" for none.
std::string rootMessage(std::exception_ptr error);
// The short type name of an error as diagnostics print it.
std::string shortTypeName(std::exception_ptr error);

}  // namespace tavo::decklink
