// Texts from outside that the server compares or resolves: a camera's redirect target against its address (the
// first line is the address, the rest the Location), any failure text as a repeat is compared, and a login side as
// the credential rules class it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error_episode.h"
#include "net/uri.h"
#include "rest/auth/credential_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Figures become "#" and queries go: the compared form is never longer than the text.
  if (tavo::core::ErrorEpisode::comparedText(text).size() > text.size()) std::abort();
  const auto lineEnd = text.find('\n');
  if (lineEnd != std::string_view::npos) {
    (void)tavo::net::resolveReference(text.substr(0, lineEnd), text.substr(lineEnd + 1));
  }
  (void)tavo::rest::isBlankCredential(text);
  (void)tavo::rest::hasBlankAtAnEnd(text);
  (void)tavo::rest::hasLineBreak(text);
  (void)tavo::rest::hasControlCharacter(text);
  (void)tavo::rest::hasFormatCharacter(text);
  return 0;
}
