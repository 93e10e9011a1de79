/*
 * Runs one table of texts through the five character checks and compares the answers with the
 * expected ones. Each row states all five answers, so it also shows which classes a character must
 * stay out of. Several rows sit at the border of a class, such as U+009F as the last C1 control
 * and U+00A1 just past them, and others hold bytes that are not valid UTF-8.
 */
#include "rest/auth/credential_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo::rest {
namespace {

TEST(CredentialTextTest, ClassesCharactersByUnicodeNotByByte) {
  struct Case {
    const char* name;
    std::string text;
    bool blank;
    bool blankAtAnEnd;
    bool lineBreak;
    bool control;
    bool format;
  };
  // The raw byte A0 would be a no-break space in Latin-1, and E3 80 are the first two of the three
  // bytes of U+3000, which is white space. Neither may count as a blank, because neither is a
  // whole UTF-8 character.
  const Case cases[] = {
      {"nothing", "", true, false, false, false, false},
      {"a plain name", "admin", false, false, false, false, false},
      {"a blank inside", "stage crew", false, false, false, false, false},
      {"letters beyond ASCII", "r\u00e9gie \u821e\u53f0 \U0001f511", false, false, false, false, false},
      {"an ogham space mark", "\u1680", true, true, false, false, false},
      {"a narrow no-break space at the end", "admin\u202f", false, true, false, false, false},
      {"a word joiner alone", "\u2060", true, false, false, false, true},
      // Zero width, but no blank at an end: it is refused as a format character instead.
      {"a zero-width joiner before a name", "\u200dadmin", false, false, false, false, true},
      {"a paragraph separator", "a\u2029b", false, false, true, false, false},
      {"a next-line character", "a\u0085b", false, false, true, true, false},
      {"a vertical tab", "a\vb", false, false, false, true, false},
      {"the last C1 control", "a\u009fb", false, false, false, true, false},
      {"the first letter after the C1 controls", "a\u00a1b", false, false, false, false, false},
      {"a soft hyphen", "ad\u00admin", false, false, false, false, true},
      {"a language tag", "admin\U000e0001", false, false, false, false, true},
      // Bytes of no character (a file saved in Latin-1) are neither blank nor control.
      {"a malformed byte", "\xa0", false, false, false, false, false},
      {"a cut sequence at the end", "admin\xe3\x80", false, false, false, false, false},
      {"an encoded surrogate", "\xed\xa0\x80", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the EXPECT lines are the same for each row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isBlankCredential(c.text), c.blank);
    EXPECT_EQ(hasBlankAtAnEnd(c.text), c.blankAtAnEnd);
    EXPECT_EQ(hasLineBreak(c.text), c.lineBreak);
    EXPECT_EQ(hasControlCharacter(c.text), c.control);
    EXPECT_EQ(hasFormatCharacter(c.text), c.format);
  }
}

}  // namespace
}  // namespace tavo::rest
