/*
 * Finds one JPEG after another in a byte stream and decodes it. readFrame marks the reader's
 * position, scans for the start marker, rewinds and takes the bytes before it as header. It then
 * asks imageLength for the size, rewinds to the same mark, skips the header and reads the image.
 * Scans move the reader, so the mark must be set before the first one.
 */
#include "input/mjpeg/mjpeg_stream.h"

#include <charconv>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/mjpeg/mjpeg_errors.h"

namespace tavo::input {
namespace {

// Only the text is lowered, so the prefix must be given in lower case; an upper-case letter in it
// would never match.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Blanks and control characters at both ends, as a lenient header reader drops them.
std::string_view stripControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// Empty pieces inside the line stay, trailing ones go: "Content-Length:" yields one piece and
// "Content-Length: 12:34" three, so parseContentLength passes over both.
std::vector<std::string_view> splitAtColons(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (auto colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', start)) {
    pieces.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
  pieces.push_back(line.substr(start));
  while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  if (pieces.size() == 1 && pieces.front().empty()) pieces.clear();
  return pieces;
}

// from_chars takes no plus sign, so one is removed first; comparing the minus signs then refuses
// "+-5". The whole text must be used up, which refuses "12 34".
std::int32_t parseDecimal(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.starts_with('-') != text.starts_with('-') || error != std::errc() ||
      end != digits.data() + digits.size()) {
    throw std::invalid_argument("Invalid length field: '" + std::string(text) + "'");
  }
  return value;
}

}  // namespace

MJPEGStream::MJPEGStream(std::unique_ptr<ByteSource> source) : reader_(std::move(source), kBufferSize) {}

// The sequence must not be empty. Falling back to one matched byte is exact for two-byte markers:
// FF FF D8 gives 1, 1, 2 matched and returns 3.
std::int32_t MJPEGStream::getEndOfSequence(std::span<const std::uint8_t> sequence) {
  std::size_t matched = 0;
  for (std::size_t i = 0; i < kScanLimit; ++i) {
    auto byte = reader_.readByte();
    if (byte == sequence[matched]) {
      if (++matched == sequence.size()) return static_cast<std::int32_t>(i + 1);
    } else {
      // The byte that broke a partial match may begin the sequence itself.
      matched = byte == sequence[0] ? 1 : 0;
    }
  }
  return -1;
}

// Takes off the two marker bytes: for FF FF D8 the end is 3 and the answer 1, so the fill byte
// counts as header.
std::int32_t MJPEGStream::getStartOfSequence() {
  auto end = getEndOfSequence(kStartOfImage);
  return end < 0 ? -1 : end - 2;
}

std::int32_t MJPEGStream::parseContentLength(std::span<const std::uint8_t> header) {
  std::string_view text(reinterpret_cast<const char*>(header.data()), header.size());
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find_first_of("\r\n", start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) {
      start = text.size();
    } else {
      start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    if (!startsWithIgnoringCase(line, "content-length") && !startsWithIgnoringCase(line, "datalength")) continue;
    auto pieces = splitAtColons(line);
    if (pieces.size() == 2) return parseDecimal(stripControl(pieces[1]));
  }
  return 0;
}

// Expects the reader at the start marker, since the scan counts from there. A negative field
// passes through for readFrame to refuse.
std::int64_t MJPEGStream::imageLength(std::span<const std::uint8_t> header) {
  std::int64_t length = 0;
  try {
    length = parseContentLength(header);
  } catch (const std::invalid_argument&) {
    length = 0;
  }
  // A length over the limit is not believed, so a lying peer cannot make us hold gigabytes; like a missing
  // length or one that is no number, the image then runs from its start through its end marker, both included.
  if (length != 0 && length <= kMaxImageBytes) return length;
  length = getEndOfSequence(kEndOfImage);
  if (length < 0) throw MjpegReadError("Invalid MJPEG stream, EOI (0xFF,0xD9) not found!");
  return length;
}

cv::Mat MJPEGStream::readFrame() {
  if (isClosed()) throw MjpegStreamClosedError();
  reader_.mark(kMarkLimit);
  auto headerLength = getStartOfSequence();
  reader_.reset();
  if (headerLength < 0) {
    throw MjpegReadError("No JPEG start marker within " + std::to_string(kScanLimit) + " bytes");
  }
  std::vector<std::uint8_t> header(static_cast<std::size_t>(headerLength));
  reader_.readFully(header.data(), header.size());
  auto length = imageLength(header);
  reader_.reset();
  // Refused before the cast below, where -4 would become an enormous unsigned size.
  if (length < 0) throw MjpegReadError("Invalid image length " + std::to_string(length));
  reader_.skipBytes(header.size());
  std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
  reader_.readFully(image.data(), image.size());

  // The image bytes are already consumed here, so after a failed decode the next call starts
  // behind them.
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(image, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    decoded.release();
  }
  if (decoded.empty()) throw MjpegReadError("Invalid JPEG data (decoded image is empty)");
  return decoded;
}

void MJPEGStream::close(spdlog::level::level_enum level) {
  // The flag falls before the source closes, so a reader woken by the close already finds the
  // stream closed. The exchange lets one caller log.
  bool wasOpen = open_.exchange(false, std::memory_order_acq_rel);
  reader_.source().close();
  if (wasOpen) logger_.write(level, "Closed MJPEG stream");
}

}  // namespace tavo::input
