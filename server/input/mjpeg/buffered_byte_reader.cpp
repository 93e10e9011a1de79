/*
 * Serves exact byte counts from a source that may return fewer at a time, with a mark to which a
 * scan can return. Unread bytes lie between position_ and count_; fill() is called only when none
 * are left. A negative markPosition_ means no mark.
 */
#include "input/mjpeg/buffered_byte_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "input/mjpeg/mjpeg_errors.h"

namespace tavo::input {

BufferedByteReader::BufferedByteReader(std::unique_ptr<ByteSource> source, std::size_t capacity)
    : source_(std::move(source)), buffer_(capacity) {
  if (!source_) throw std::invalid_argument("A buffered reader needs a source");
  // With no room, fill() would ask for zero bytes and take the answer for the end of the stream.
  if (capacity == 0) throw std::invalid_argument("A buffered reader needs room for one byte");
}

void BufferedByteReader::fill() {
  if (markPosition_ < 0) {
    position_ = count_ = 0;
  } else if (position_ >= buffer_.size()) {
    if (markPosition_ > 0) {
      // Keep what lies after the mark and make room behind it.
      auto kept = count_ - static_cast<std::size_t>(markPosition_);
      // With 8 bytes of room, all read, and the mark at 6, bytes 6 and 7 move to the front and up
      // to 6 new ones follow. The ranges may overlap, hence memmove.
      std::memmove(buffer_.data(), buffer_.data() + markPosition_, kept);
      position_ = count_ = kept;
      markPosition_ = 0;
    } else {
      // More than the buffer holds has been read since the mark: give it up.
      markPosition_ = -1;
      position_ = count_ = 0;
    }
  }
  // Each path above leaves position_ below the buffer size, so at least one byte is requested.
  // With a mark and room left, new bytes are appended behind those already read.
  auto got = source_->read(buffer_.data() + position_, buffer_.size() - position_);
  if (got == 0) throw MjpegEndOfStreamError();
  count_ = position_ + got;
}

// If the stream ends midway, the exception leaves the target partly filled and those bytes
// consumed.
void BufferedByteReader::readFully(std::uint8_t* target, std::size_t size) {
  while (size > 0) {
    if (position_ >= count_) fill();
    auto take = std::min(size, count_ - position_);
    std::memcpy(target, buffer_.data() + position_, take);
    position_ += take;
    target += take;
    size -= take;
  }
}

void BufferedByteReader::skipBytes(std::size_t size) {
  while (size > 0) {
    if (position_ >= count_) fill();
    auto take = std::min(size, count_ - position_);
    position_ += take;
    size -= take;
  }
}

void BufferedByteReader::mark(std::size_t limit) {
  markLimit_ = limit;
  markPosition_ = static_cast<std::ptrdiff_t>(position_);
}

void BufferedByteReader::reset() {
  // The limit is checked only here, so reading past it does no harm unless the caller wants to
  // return. A successful reset keeps the mark for another one.
  if (markPosition_ < 0 || position_ - static_cast<std::size_t>(markPosition_) > markLimit_) {
    throw MjpegReadError("The scan ran past the " + std::to_string(markLimit_) + "-byte look-ahead of the reader");
  }
  position_ = static_cast<std::size_t>(markPosition_);
}

}  // namespace tavo::input
