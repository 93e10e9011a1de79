/*
 * Removes one pair of equal quotes around a text; a lone quote character is too short to be a pair
 * and stays.
 */
#include "core/string_utils.h"

namespace tavo::core {

std::string StringUtils::unquote(std::string_view text) {
  if (text.size() < 2) return std::string(text);
  const char first = text.front();
  if ((first == '\'' || first == '"') && text.back() == first) return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

}  // namespace tavo::core
