/*
 * Generates random UUIDs and checks the text form by length, dash positions and hex digits.
 */
#include "core/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>

namespace tavo::core {

std::string randomUuid() {
  // One generator per thread, so callers need no lock.
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative char values, hence the cast.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace tavo::core
