/*
 * Cuts the source's chunks into lines, keeping the unread range, a pending CR and the end mark
 * between calls, so a line may span several reads.
 */
#include "launcher/line_reader.h"

namespace tavo::launcher {

std::optional<std::string> LineReader::next() {
  std::string line;
  bool any = false;
  while (true) {
    if (begin_ == end_) {
      if (ended_) return any ? std::optional(std::move(line)) : std::nullopt;
      end_ = source_(buffer_, kBufferSize);
      begin_ = 0;
      if (end_ == 0) {
        ended_ = true;
        continue;
      }
    }
    // A CR ends its line at once; an LF right after it, perhaps only in the next read, is dropped
    // here instead of giving an empty line.
    if (afterCarriageReturn_) {
      afterCarriageReturn_ = false;
      if (buffer_[begin_] == '\n') {
        ++begin_;
        continue;
      }
    }
    std::size_t i = begin_;
    while (i < end_ && buffer_[i] != '\n' && buffer_[i] != '\r') ++i;
    if (line.size() < maxLineBytes_) line.append(buffer_ + begin_, std::min(i - begin_, maxLineBytes_ - line.size()));
    any = true;
    if (i == end_) {
      begin_ = end_;
      continue;
    }
    afterCarriageReturn_ = buffer_[i] == '\r';
    begin_ = i + 1;
    return line;
  }
}

}  // namespace tavo::launcher
