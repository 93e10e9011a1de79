#pragma once

#include <string_view>

namespace tavo::rest {

// What the characters of a user name or password count as. The loader of the credentials file and the API's check
// of new credentials both judge by these, so the API never stores a line that its own loader then reports. Texts
// are UTF-8; a byte that is no part of a well-formed sequence is a character of no class.

// Nothing, or only characters nobody sees: Unicode white space and the zero-width format characters (U+200B to
// U+200D, U+2060, U+FEFF). A side of them matches a login that anyone can send.
bool isBlankCredential(std::string_view text);
// The first or the last character is Unicode white space.
bool hasBlankAtAnEnd(std::string_view text);
// LF, CR, NEL, U+2028 or U+2029.
bool hasLineBreak(std::string_view text);
// A C0 control (tab included), DEL or a C1 control.
bool hasControlCharacter(std::string_view text);
// A character of the Unicode category Cf, such as a byte-order mark, a zero-width space or a direction mark.
bool hasFormatCharacter(std::string_view text);

}  // namespace tavo::rest
