#pragma once

#include <cstddef>
#include <cstdint>

namespace tavo::input {

// A blocking source of bytes that arrive over time, an HTTP response body above all; the MJPEG reader reads
// one. Reads come from one thread; close() may come from any other and ends a read that waits.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Waits until at least one byte is there and copies up to `size` bytes into `buffer`; 0 once the data has
  // ended. Throws when the transfer broke or the source was closed.
  virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
  // Releases the connection; safe to call twice.
  virtual void close() = 0;
};

}  // namespace tavo::input
