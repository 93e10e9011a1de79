#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text rules of recognised slides, worked on characters (UTF-16 units), never on UTF-8 bytes. A word character
// is an ASCII letter, digit or underscore; white space is space, tab, line feed, vertical tab, form feed or carriage
// return.
namespace tavo::detection::ocr {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view text);

// Removes one-character words, then every character but ASCII letters and digits, äöüÄÖÜß and white space, then
// makes each run of white space one space. Leading and trailing spaces stay.
std::u16string postProcess(std::u16string_view text);

// The words between runs of white space: a run at the start gives an empty first word, empty words at the end
// are dropped, and a text without white space is one word (the empty text too).
std::vector<std::u16string> splitWords(std::u16string_view text);

// Lower case per character: ASCII and the Latin-1 letters.
std::u16string toLowerCase(std::u16string_view text);

// The edit distance with unit costs over the texts' UTF-16 units.
std::int32_t computeDistance(std::u16string_view s1, std::u16string_view s2);

}  // namespace tavo::detection::ocr
