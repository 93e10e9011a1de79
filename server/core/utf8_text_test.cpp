/*
 * Runs one table of byte strings through both the repair and the validity check.
 */
#include "core/utf8_text.h"

#include <gtest/gtest.h>

namespace tavo::core {
namespace {

TEST(Utf8TextTest, KeepsValidTextAndReplacesEachMalformedSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\xEF\xBF\xBD";
  // C0 can't start a sequence, so C0 AF yields two replacements; ED A0 80 is read whole before its
  // value is refused, so it yields one.
  const Case cases[] = {
      {"CAM 1 (PTZ)", "CAM 1 (PTZ)"},
      {"Caf\xC3\xA9 \xF0\x9F\x8E\xA5", "Caf\xC3\xA9 \xF0\x9F\x8E\xA5"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},
      {"ab\xC3", "ab" + r},                  // cut off at the end
      {"\xE2\x82" "x", r + "x"},             // cut off before a plain byte
      {"\xC0\xAF", r + r},                   // overlong
      {"\xED\xA0\x80", r},                   // surrogate
      {"\xF4\x90\x80\x80", r},               // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.bytes), c.text) << c.text;
    // Input counts as valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.text) << c.text;
  }
}

}  // namespace
}  // namespace tavo::core
