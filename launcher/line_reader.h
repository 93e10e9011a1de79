#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tavo::launcher {

// Splits a byte stream into lines ended by LF, CR or CR LF (the terminator is not part of the line). A line
// longer than `maxLineBytes` keeps its first `maxLineBytes` bytes; the rest up to its terminator is skipped.
class LineReader {
 public:
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;  // 0 at the end

  static constexpr std::size_t kBufferSize = 8192;
  static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

  explicit LineReader(Source source, std::size_t maxLineBytes = kMaxLineBytes)
      : source_(std::move(source)), maxLineBytes_(maxLineBytes) {}

  // The next line, or nullopt at the end of the stream. A last line without terminator still counts.
  std::optional<std::string> next();

 private:
  Source source_;
  const std::size_t maxLineBytes_;
  char buffer_[kBufferSize];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool afterCarriageReturn_ = false;
  bool ended_ = false;
};

}  // namespace tavo::launcher
