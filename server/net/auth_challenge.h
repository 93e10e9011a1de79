#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::net {

// One challenge of a WWW-Authenticate value: its scheme as sent and its parameters, names in lower case,
// quoted values unquoted and unescaped.
struct AuthChallenge {
  std::string scheme;
  std::map<std::string, std::string> params;

  bool operator==(const AuthChallenge&) const = default;
};

// Reads every challenge of a WWW-Authenticate value, several headers joined with "," included:
// `Digest realm="a, b",nonce=x, Basic realm="y"`. Blanks around commas and "=" are optional. nullopt for text
// that breaks the syntax (an unterminated quoted string, a parameter without a value).
std::optional<std::vector<AuthChallenge>> parseAuthChallenges(std::string_view header);

}  // namespace tavo::net
