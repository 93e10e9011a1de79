#pragma once

#include <optional>
#include <string>

namespace tavo::launcher {

// The offered version of the update feed: the first "version" below the first "latest", at any depth, and the
// values below it (all text beneath an element, blanks around it removed).
struct UpdateOffer {
  std::string name;
  std::optional<std::string> upgradeVersion;
  std::optional<std::string> upgradeLoc;
  std::optional<std::string> upgradeSignature;

  bool operator==(const UpdateOffer&) const = default;
};

// nullopt when the feed lacks "latest", "version" or "name"; throws std::runtime_error for a feed that is not
// well-formed. Document types and entities are never expanded.
std::optional<UpdateOffer> parseUpdateFeed(const std::string& xml);

}  // namespace tavo::launcher
