/*
 * Converts text between UTF-8 and UTF-16, cleans it, splits it into words and compares words. A
 * reading passes through toUtf16, postProcess and splitWords in that order; keyword matching then
 * uses toLowerCase and computeDistance. The functions keep no state.
 */
#include "detection/ocr/ocr_text.h"

#include <algorithm>
#include <numeric>

namespace tavo::detection::ocr {
namespace {

// Narrower than isKept for letters: umlauts and ß end a word here though they are kept, while the
// underscore belongs to a word but is dropped later.
bool isWordCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == 0x0B || c == u'\f' || c == u'\r';
}

bool isKept(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         std::u16string_view(u"äöüÄÖÜß").find(c) != std::u16string_view::npos || isWhiteSpace(c);
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // The lead byte takes the top bits and each following byte six more: ü, 0xFC, becomes 0xC3
    // 0xBC.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The leading one bits of the first byte give the sequence's length; 0 marks a byte that
    // cannot start one.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Tested before the loop, so a sequence cut off at the end is never read past the text.
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += u'\uFFFD';  // a broken sequence stands for one unknown character
      // Only one byte is skipped, so reading resumes at the next possible start: 0xC3 followed by
      // "A" gives the unknown character and then "A".
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 0x1F642 less 0x10000 is 0xF642, which splits
      // into 0xD83D and 0xDE42.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, code);
  }
  return out;
}

std::u16string postProcess(std::u16string_view text) {
  // Lone word characters are found on the text as recognised, all at once.
  std::u16string withoutSingles;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Single means no word character on either side, the text's ends included: in "Q&A" both
    // letters go.
    const bool single = isWordCharacter(text[i]) && (i == 0 || !isWordCharacter(text[i - 1])) &&
                        (i + 1 == text.size() || !isWordCharacter(text[i + 1]));
    if (!single) withoutSingles += text[i];
  }
  std::u16string out;
  bool inSpace = false;
  for (char16_t c : withoutSingles) {
    // Dropped characters leave inSpace as it is, so the spaces around them merge: "Agenda: & 2024"
    // becomes "Agenda 2024".
    if (!isKept(c)) continue;
    if (isWhiteSpace(c)) {
      if (!inSpace) out += u' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

std::vector<std::u16string> splitWords(std::u16string_view text) {
  std::vector<std::u16string> words;
  // This shortcut makes the empty text one empty word, whereas a single space ends with no words.
  if (std::none_of(text.begin(), text.end(), isWhiteSpace)) return {std::u16string(text)};
  std::u16string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isWhiteSpace(text[i])) {
      word += text[i];
      continue;
    }
    // With white space at the start the word is still empty here, so " a b" gives "", "a" and "b".
    words.push_back(std::move(word));
    word.clear();
    while (i + 1 < text.size() && isWhiteSpace(text[i + 1])) ++i;
  }
  words.push_back(std::move(word));
  while (!words.empty() && words.back().empty()) words.pop_back();
  return words;
}

std::u16string toLowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) {
    // In Latin-1 the capitals 0xC0 to 0xDE lie 0x20 below their small letters; 0xD7 in between is
    // the multiplication sign. ß, 0xDF, is outside the range and stays.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
  }
  return out;
}

// Keeps two rows of the distance table instead of all: previous[j] is the distance from the first
// i - 1 units of s1 to the first j of s2.
std::int32_t computeDistance(std::u16string_view s1, std::u16string_view s2) {
  std::vector<std::int32_t> previous(s2.size() + 1);
  std::vector<std::int32_t> current(s2.size() + 1);
  // From an empty text, j units cost j insertions.
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= s1.size(); ++i) {
    current[0] = static_cast<std::int32_t>(i);
    for (std::size_t j = 1; j <= s2.size(); ++j) {
      // Equal units cost nothing; otherwise the cheapest of substitution, deletion and insertion
      // is taken, plus one.
      current[j] =
          s1[i - 1] == s2[j - 1] ? previous[j - 1] : 1 + std::min({previous[j - 1], previous[j], current[j - 1]});
    }
    std::swap(previous, current);
  }
  // The swap has moved the last row into previous. With an empty s1 the loop never ran, and the
  // first row gives s2's length.
  return previous[s2.size()];
}

}  // namespace tavo::detection::ocr
