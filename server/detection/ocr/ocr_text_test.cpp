/*
 * Pins the text rules, keyword matching, thresholds and language strings on short literals,
 * without starting Tesseract.
 */
#include "detection/ocr/ocr_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detection/ocr/ocr_detector_result.h"
#include "detection/ocr/ocr_language.h"

namespace tavo::detection::ocr {
namespace {

TEST(OcrTextTest, PostProcessingKeepsWordsLettersAndDigits) {
  struct Case {
    std::string recognised;
    std::string expected;
  };
  // In "résumé" the r stands alone because é is no word character; r goes as a single and both é
  // as characters not kept, which leaves "sum".
  const std::vector<Case> cases = {
      {"Agenda: Q&A 2024", "Agenda 2024"},
      // The e after ß stands alone: ß is no word character.
      {"A B-C 12 x\nStraße", " 12 Straß"},
      {"Café résumé", "Caf sum"},
      {"Über  die\t\tBrücke_ ", "Über die Brücke "},
      {"", ""},
      {"\xF0\x9F\x99\x82 ok", " ok"},
  };
  for (const auto& c : cases) {
    // Cases are written in UTF-8 and converted both ways, so the conversions are exercised too.
    EXPECT_EQ(toUtf8(postProcess(toUtf16(c.recognised))), c.expected) << c.recognised;
  }
}

TEST(OcrTextTest, WordsCountLikeASplitAtWhiteSpaceRuns) {
  struct Case {
    std::u16string text;
    std::size_t words;
  };
  // The empty text counts as one word but a lone space as none; a leading space adds an empty
  // word, a trailing one adds nothing.
  for (const auto& c : std::vector<Case>{{u"", 1}, {u" ", 0}, {u" a b", 3}, {u"a b ", 2}, {u"one", 1}}) {
    EXPECT_EQ(splitWords(c.text).size(), c.words) << toUtf8(c.text);
  }
  EXPECT_EQ(splitWords(u" a b").front(), u"");
}

TEST(OcrTextTest, EditDistance) {
  // Two substitutions and one insertion.
  EXPECT_EQ(computeDistance(u"kitten", u"sitting"), 3);
  EXPECT_EQ(computeDistance(u"", u"abc"), 3);
  EXPECT_EQ(computeDistance(u"abc", u""), 3);
  // One substitution turns ß into s, and one insertion adds the second s.
  EXPECT_EQ(computeDistance(u"straße", u"strasse"), 2) << "ß is one character";
  EXPECT_EQ(toLowerCase(u"ÄGENDA Ünd ß"), u"ägenda ünd ß");
}

TEST(OcrDetectorResultTest, KeywordsNeedAWordOfFourCharactersWithinOneEdit) {
  const OCRDetectorResult result(u"AGENDA Agendo Agnda Age 2024 Kaffee");
  // Matches come back in the keywords' own spelling and order. "Age" is in the text but has only
  // three characters, so it cannot match.
  EXPECT_EQ(result.getDetectedKeywords({"Agenda", "pause", "agenda", "Ag", "KAFFEE", "Age"}),
            (std::vector<std::string>{"Agenda", "agenda", "KAFFEE"}));
  // One substituted letter still matches, as does one missing letter in the next check.
  EXPECT_EQ(OCRDetectorResult(u"Agendo").getDetectedKeywords({"Agenda"}), std::vector<std::string>{"Agenda"});
  EXPECT_EQ(OCRDetectorResult(u"Agnda").getDetectedKeywords({"Agenda"}), std::vector<std::string>{"Agenda"});
  // "agend" is three edits away from "ag"; a shared beginning does not count.
  EXPECT_TRUE(OCRDetectorResult(u"Agend").getDetectedKeywords({"Ag"}).empty());
}

TEST(OcrDetectorResultTest, DigitsAndWordsAgainstTheirThresholds) {
  // Five digits and three words; reaching a threshold is not enough, it must be exceeded.
  const OCRDetectorResult result(u"12 345 six");
  EXPECT_TRUE(result.isLotsOfDigits(4));
  EXPECT_FALSE(result.isLotsOfDigits(5));
  EXPECT_TRUE(result.isLotsOfWords(2));
  EXPECT_FALSE(result.isLotsOfWords(3));
}

TEST(OcrLanguageTest, NamesCodesAndLanguageStrings) {
  using L = OCRLanguage;
  EXPECT_EQ(getLangString({L::DEU, L::ENG}), "deu+eng");
  // List order is kept, so this string differs from the one above.
  EXPECT_EQ(getLangString({L::ENG, L::DEU}), "eng+deu");
  EXPECT_EQ(getLangString({}), "");
  EXPECT_EQ(toString(std::vector<L>{L::DEU, L::ENG}), "[DEU, ENG]");
  EXPECT_EQ(ocrLanguageFromName("SPA"), L::SPA);
  EXPECT_EQ(ocrLanguageFromName("spa"), std::nullopt);
}

}  // namespace
}  // namespace tavo::detection::ocr
