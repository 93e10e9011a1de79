#pragma once

#include <stdexcept>
#include <string>

namespace tavo::input {

// Reading an MJPEG body failed: the connection broke, the bytes hold no image, an image is too large. The
// reader stays usable; the camera input counts these and gives up after ten in a row.
class MjpegReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body ended (the camera closed the response) in the middle of a read.
class MjpegEndOfStreamError : public MjpegReadError {
 public:
  MjpegEndOfStreamError() : MjpegReadError("End of stream") {}
};

// A read that waited past the deadline its reader was given (the time allowed for the first picture).
class MjpegReadDeadlineError : public MjpegReadError {
 public:
  MjpegReadDeadlineError() : MjpegReadError("No data within the time allowed") {}
};

// A read of a reader that was closed.
class MjpegStreamClosedError : public std::runtime_error {
 public:
  MjpegStreamClosedError() : std::runtime_error("MJPEG stream has been closed") {}
};

}  // namespace tavo::input
