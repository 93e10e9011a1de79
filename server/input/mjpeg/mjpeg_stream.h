#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <span>

#include "core/logging.h"
#include "input/mjpeg/buffered_byte_reader.h"
#include "input/mjpeg/byte_source.h"

namespace tavo::input {

// Cuts the body of a multipart MJPEG response into decoded images, one per readFrame(). It does not parse the
// multipart boundary: each image starts at its JPEG start marker, everything before that is the part's header,
// and the header's length field says how long the image is; without a usable length the image runs to its
// end marker. The MJPEG camera input reads one from its reading loop; another thread may close it.
class MJPEGStream {
 public:
  static constexpr std::size_t kBufferSize = 1'000'100;
  // The longest stretch a marker scan reads before it gives up.
  static constexpr std::size_t kScanLimit = 1'000'100;
  static constexpr std::size_t kMarkLimit = 1'000'100;
  // The largest length field that is believed: the image is held in memory whole.
  static constexpr std::int64_t kMaxImageBytes = 32 * 1024 * 1024;
  static constexpr std::uint8_t kStartOfImage[2] = {0xFF, 0xD8};
  static constexpr std::uint8_t kEndOfImage[2] = {0xFF, 0xD9};

  explicit MJPEGStream(std::unique_ptr<ByteSource> source);

  // The next image, 8-bit BGR with three channels (grey pictures are expanded). Throws MjpegStreamClosedError
  // once closed, MjpegEndOfStreamError when the body ends inside a part, MjpegReadError for a part without an
  // image or one that does not decode; the reader stays open after a failure and the next call reads on.
  cv::Mat readFrame();

  // Closes the source, which ends a read waiting in it, saying so at `level` the first time. Any thread, any
  // number of times.
  void close(spdlog::level::level_enum level = spdlog::level::info);
  bool isClosed() const { return !open_.load(std::memory_order_acquire); }

  // Reads until `sequence` has passed and answers how many bytes that took, or -1 when it did not show within
  // kScanLimit bytes. A 0xFF before a marker is fill, so "FF FF D8" holds a start marker.
  std::int32_t getEndOfSequence(std::span<const std::uint8_t> sequence);
  // The number of bytes before the next start marker (consumed with the marker), or -1.
  std::int32_t getStartOfSequence();
  // The image length from the first header line that starts with "content-length" or "datalength" (any case)
  // and splits at ':' into exactly two pieces; 0 when no line does. std::invalid_argument when that line's
  // value is no 32-bit decimal number.
  static std::int32_t parseContentLength(std::span<const std::uint8_t> header);

 private:
  // The length of the image the reader stands on: from the header, else (no length, a text, or one over
  // kMaxImageBytes) by scanning to the end marker.
  std::int64_t imageLength(std::span<const std::uint8_t> header);

  BufferedByteReader reader_;
  std::atomic<bool> open_{true};
  core::Logger logger_{"tavo.input.mjpeg"};
};

}  // namespace tavo::input
