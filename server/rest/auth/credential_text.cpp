/*
 * Sorts the characters of user names and passwords into Unicode classes by decoding UTF-8 one
 * character at a time. characterAt turns the bytes at an offset into a code point, everyCharacter
 * walks a text with it, and the exported checks pass in a test of one character. Malformed bytes
 * reach that test as nullopt, which keeps them out of the classes and still lets the walk step
 * over them. The functions share only constant tables.
 */
#include "rest/auth/credential_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/utf8_text.h"

namespace tavo::rest {
namespace {

using Range = std::pair<char32_t, char32_t>;  // first and last code point

// Unicode 15 property White_Space.
constexpr std::array kWhiteSpace = {
    Range{0x0009, 0x000D}, Range{0x0020, 0x0020}, Range{0x0085, 0x0085}, Range{0x00A0, 0x00A0}, Range{0x1680, 0x1680},
    Range{0x2000, 0x200A}, Range{0x2028, 0x2029}, Range{0x202F, 0x202F}, Range{0x205F, 0x205F}, Range{0x3000, 0x3000},
};

// Unicode 15 general category Cf.
constexpr std::array kFormat = {
    Range{0x00AD, 0x00AD},   Range{0x0600, 0x0605},   Range{0x061C, 0x061C},   Range{0x06DD, 0x06DD},
    Range{0x070F, 0x070F},   Range{0x0890, 0x0891},   Range{0x08E2, 0x08E2},   Range{0x180E, 0x180E},
    Range{0x200B, 0x200F},   Range{0x202A, 0x202E},   Range{0x2060, 0x2064},   Range{0x2066, 0x206F},
    Range{0xFEFF, 0xFEFF},   Range{0xFFF9, 0xFFFB},   Range{0x110BD, 0x110BD}, Range{0x110CD, 0x110CD},
    Range{0x13430, 0x1343F}, Range{0x1BCA0, 0x1BCA3}, Range{0x1D173, 0x1D17A}, Range{0xE0001, 0xE0001},
    Range{0xE0020, 0xE007F},
};

template <std::size_t N>
bool within(const std::array<Range, N>& ranges, char32_t point) {
  return std::ranges::any_of(ranges,
                             [point](const Range& range) { return point >= range.first && point <= range.second; });
}

bool isWhiteSpace(char32_t point) {
  return within(kWhiteSpace, point);
}

// These characters are in Cf and not in White_Space, so isBlankCredential asks for them
// separately; hasBlankAtAnEnd does not ask.
bool isZeroWidth(char32_t point) {
  return (point >= 0x200B && point <= 0x200D) || point == 0x2060 || point == 0xFEFF;
}

// The character that starts at `at`, nullopt for a malformed sequence; `length` gets the bytes it takes.
std::optional<char32_t> characterAt(std::string_view text, std::size_t at, std::size_t& length) {
  std::size_t malformed = 0;
  length = core::utf8SequenceLength(text, at, &malformed);
  // No well-formed sequence starts here, so the step becomes the malformed bytes; a step of zero
  // would keep everyCharacter at the same offset forever.
  if (length == 0) {
    length = malformed;
    return std::nullopt;
  }
  auto lead = static_cast<std::uint8_t>(text[at]);
  // The mask drops the length bits of the lead byte. For C2 A0 the length is 2, the mask 0xFF >> 3
  // = 0x1F leaves 2, and (2 << 6) | 0x20 gives U+00A0.
  char32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t next = 1; next < length; ++next) {
    point = (point << 6) | (static_cast<std::uint8_t>(text[at + next]) & 0x3F);
  }
  return point;
}

// Calls `visit` with each character in order until it answers false; false then.
template <typename Visit>
bool everyCharacter(std::string_view text, Visit visit) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (!visit(characterAt(text, at, length))) return false;
  }
  return true;
}

template <typename Holds>
bool anyCharacter(std::string_view text, Holds holds) {
  // The visitor answers false at the first hit, which ends the walk, and the negation turns that
  // into true. A text that is empty or wholly malformed has no hit.
  return !everyCharacter(text, [&](std::optional<char32_t> point) { return !(point && holds(*point)); });
}

}  // namespace

bool isBlankCredential(std::string_view text) {
  // One malformed byte makes the text not blank; an empty text is blank because the visitor is
  // never called.
  return everyCharacter(
      text, [](std::optional<char32_t> point) { return point && (isWhiteSpace(*point) || isZeroWidth(*point)); });
}

bool hasBlankAtAnEnd(std::string_view text) {
  std::optional<char32_t> first;
  std::optional<char32_t> last;
  bool seen = false;
  everyCharacter(text, [&](std::optional<char32_t> point) {
    // A malformed first character leaves first empty, and seen stops the next character from
    // taking its place.
    if (!seen) first = point;
    seen = true;
    last = point;
    return true;
  });
  return (first && isWhiteSpace(*first)) || (last && isWhiteSpace(*last));
}

bool hasLineBreak(std::string_view text) {
  return anyCharacter(text, [](char32_t point) {
    return point == U'\n' || point == U'\r' || point == 0x0085 || point == 0x2028 || point == 0x2029;
  });
}

bool hasControlCharacter(std::string_view text) {
  return anyCharacter(text, [](char32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); });
}

bool hasFormatCharacter(std::string_view text) {
  return anyCharacter(text, [](char32_t point) { return within(kFormat, point); });
}

}  // namespace tavo::rest
