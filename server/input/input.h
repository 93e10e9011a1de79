#pragma once

#include <memory>
#include <string>

namespace tavo::input {

// An open frame or audio source (a camera stream, a capture card, a microphone). The input registry keeps the
// open inputs and hands one to every component that names the same source; an input closes itself when its
// shared stream ends and is never reopened. Always held in a shared_ptr.
class Input : public std::enable_shared_from_this<Input> {
 public:
  virtual ~Input() = default;

  virtual bool isClosed() const = 0;
  // Releases what the input holds; may run twice and on any thread.
  virtual void close() = 0;
  // For log lines; never shows a password.
  virtual std::string toString() const = 0;
  // Set by the component that opens it: true while it retries a source whose failure lasts, false again once
  // the source runs. The first attempt logged the routine lines of a connection (starting, stopping, a fallback
  // tried); the retries write them at DEBUG, so a source that fails at every reconnect does not fill the log.
  virtual void setRetrying(bool retrying) = 0;
};

}  // namespace tavo::input
