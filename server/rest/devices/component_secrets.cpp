/*
 * Takes passwords out of settings JSON for answers and puts stored ones back into updates that
 * return without them. Both directions share isSecretKey and withoutAddressPasswords, so what is
 * withheld from an answer is also recognised when it comes back. A change to either helper affects
 * both.
 */
#include "rest/devices/component_secrets.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavo::rest {
namespace {

// The whole key must match: "Password" is secret, "passwordHint" is not. The unsigned char
// parameter matters because tolower is undefined for negative values.
bool isSecretKey(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key == "password" || key == "passwd" || key == "pass" || key == "secret";
}

}  // namespace

std::string withoutAddressPasswords(std::string text) {
  for (auto scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
    auto authorityStart = scheme + 3;
    // An address ends its authority at the path, or, inside a longer text, at a quote, blank or separator.
    auto authorityEnd = std::min(text.find_first_of("/?#\"' \t\r\n,;]}", authorityStart), text.size());
    auto authority = std::string_view(text).substr(authorityStart, authorityEnd - authorityStart);
    // The last @ ends the login, so a password may itself contain one; the first colon ends the
    // user name. In "user:pw@host" they stand at 4 and 7, and the three characters ":pw" go.
    // "host:8080" has no @ and "user@host:80" has its colon after it, so both stay whole.
    auto at = authority.rfind('@');
    auto colon = authority.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) continue;
    // Only text behind authorityStart moves, so the search can go on from scheme. The view must
    // not be used after this.
    text.erase(authorityStart + colon, at - colon);
  }
  return text;
}

nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& json) {
  if (json.is_array()) {
    auto copy = nlohmann::ordered_json::array();
    for (const auto& item : json) copy.push_back(withoutSecrets(item));
    return copy;
  }
  if (json.is_string()) return withoutAddressPasswords(json.get_ref<const std::string&>());
  if (!json.is_object()) return json;
  // Values are replaced in place: inserting into an ordered object looks its keys up one by one.
  auto copy = json;
  for (auto member = copy.begin(); member != copy.end(); ++member) {
    *member = isSecretKey(member.key()) ? nlohmann::ordered_json() : withoutSecrets(*member);
  }
  return copy;
}

nlohmann::ordered_json keepStoredSecrets(nlohmann::ordered_json update, const nlohmann::ordered_json& stored) {
  if (!update.is_object() || !stored.is_object()) return update;
  for (const auto& [key, storedValue] : stored.items()) {
    auto given = update.find(key);
    if (isSecretKey(key)) {
      // An empty string counts as given and replaces the stored secret. Adding a key may move the
      // members, so given is not used afterwards.
      if (!storedValue.is_null() && (given == update.end() || given->is_null())) update[key] = storedValue;
    } else if (given != update.end() && given->is_object()) {
      *given = keepStoredSecrets(std::move(*given), storedValue);
    } else if (given != update.end() && given->is_string() && storedValue.is_string()) {
      // The address as it was answered, its password withheld, keeps the stored password.
      const auto& storedText = storedValue.get_ref<const std::string&>();
      auto answered = withoutAddressPasswords(storedText);
      if (answered != storedText && *given == answered) *given = storedValue;
    }
  }
  return update;
}

devices::ComponentPatchDto keepStoredSecrets(const devices::ComponentPatchDto& update,
                                             const devices::ComponentPatchDto& stored,
                                             const devices::ComponentSettingsReader& reader) {
  auto result = update;
  for (auto kind : devices::ComponentPatchDto::keyOrder()) {
    const auto& given = update.get(kind);
    const auto& kept = stored.get(kind);
    // A kind missing on either side has nothing to merge and stays as the update has it.
    if (!given || !kept) continue;
    auto givenJson = given->toJson();
    auto merged = keepStoredSecrets(givenJson, kept->toJson());
    // Comparing first spares records that gained nothing a second reading.
    if (merged != givenJson) result = result.with(kind, reader.readSettings(kind, merged));
  }
  return result;
}

}  // namespace tavo::rest
