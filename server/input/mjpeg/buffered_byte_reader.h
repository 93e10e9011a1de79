#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/mjpeg/byte_source.h"

namespace tavo::input {

// A fixed buffer in front of a ByteSource with mark and reset, so the MJPEG reader can scan ahead for markers
// and come back. A mark stays good until more than its limit has been consumed after it; the buffer never
// grows past its capacity, so limits above the capacity act as the capacity. Single-threaded.
class BufferedByteReader {
 public:
  BufferedByteReader(std::unique_ptr<ByteSource> source, std::size_t capacity);

  // The next byte; MjpegEndOfStreamError at the end of the data.
  std::uint8_t readByte() {
    if (position_ >= count_) fill();
    return buffer_[position_++];
  }
  // Exactly `size` bytes into `target`.
  void readFully(std::uint8_t* target, std::size_t size);
  void skipBytes(std::size_t size);

  void mark(std::size_t limit);
  // Back to the mark; MjpegReadError when the mark was given up.
  void reset();

  ByteSource& source() { return *source_; }

 private:
  // Makes at least one unread byte available or throws MjpegEndOfStreamError.
  void fill();

  std::unique_ptr<ByteSource> source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  std::ptrdiff_t markPosition_ = -1;
  std::size_t markLimit_ = 0;
};

}  // namespace tavo::input
