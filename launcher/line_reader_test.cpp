/*
 * Drives the reader from a string handed out in small pieces and compares the complete list of
 * lines.
 */
#include "launcher/line_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavo::launcher {
namespace {

// Feeds `text` in pieces of `piece` bytes, so terminators fall across reads.
std::vector<std::string> lines(const std::string& text, std::size_t piece, std::size_t maxLine = 1 << 20) {
  std::size_t at = 0;
  LineReader reader(
      [&](char* buffer, std::size_t size) {
        // Once the text is used up this is 0, which the reader takes as the end.
        auto n = std::min({size, piece, text.size() - at});
        text.copy(buffer, n, at);
        at += n;
        return n;
      },
      maxLine);
  std::vector<std::string> result;
  while (auto line = reader.next()) result.push_back(*line);
  return result;
}

TEST(LineReaderTest, EveryTerminatorEndsOneLine) {
  // The first empty line comes from the second LF after "c", the other from the second CR after
  // "d".
  const std::vector<std::string> expected{"a", "b", "c", "", "d", "", "tail"};
  for (std::size_t piece : {1u, 2u, 3u, 8192u}) {
    EXPECT_EQ(lines("a\nb\rc\r\n\nd\r\rtail", piece), expected) << piece;
  }
}

TEST(LineReaderTest, EmptyStreamHasNoLines) {
  EXPECT_TRUE(lines("", 10).empty());
}

TEST(LineReaderTest, OverlongLineIsCutAndTheNextStillRead) {
  // The first read brings three bytes, the second adds one up to the limit of 4, and the rest is
  // skipped.
  EXPECT_EQ(lines(std::string(10, 'x') + "\nnext\n", 3, 4), (std::vector<std::string>{"xxxx", "next"}));
}

}  // namespace
}  // namespace tavo::launcher
