#include "launcher/update_version.h"

#include <boost/regex.hpp>
#include <charconv>
#include <vector>

namespace tavo::launcher {
namespace {

// Without any "." the version is one part, even an empty one; otherwise empty parts at the end are dropped.
std::vector<std::string> versionParts(const std::string& version) {
  if (version.find('.') == std::string::npos) return {version};
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    auto dot = version.find('.', begin);
    parts.push_back(version.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// A signed 32-bit decimal with at most one sign: "+5" and "-5" are numbers, "+-5" is text.
std::optional<int> asNumber(const std::string& part) {
  std::string_view digits = part;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || (digits.size() < part.size() && digits.front() == '-')) {
    return std::nullopt;
  }
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> extractCurrentVersion(const std::string& startLine) {
  static const boost::regex colours("\x1b\\[[0-9;]*m");
  static const boost::regex version("(?:TavoSuite|Scenovax) (\\S*) (?:release|debug)");
  auto cleaned = boost::regex_replace(startLine, colours, "");
  boost::smatch match;
  if (!boost::regex_search(cleaned, match, version)) return std::nullopt;
  return match.str(1);
}

bool isNewerVersion(const std::string& latest, const std::string& current, const core::Logger& logger) {
  auto latestParts = versionParts(latest);
  auto currentParts = versionParts(current);
  auto decide = [&](const char* text, bool result) {
    logger.info("%s", text);
    return result;
  };
  for (std::size_t i = 0; i < latestParts.size() && i < currentParts.size(); ++i) {
    auto currentNumber = asNumber(currentParts[i]);
    auto latestNumber = asNumber(latestParts[i]);
    int order = 0;
    if (currentNumber && latestNumber) {
      order = *latestNumber < *currentNumber ? -1 : (*latestNumber > *currentNumber ? 1 : 0);
    } else {
      auto compared = latestParts[i].compare(currentParts[i]);
      order = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
    }
    if (order > 0) return decide("Latest version is newer than current version", true);
    if (order < 0) return decide("Current version is newer than latest version", false);
  }
  if (currentParts.size() > latestParts.size()) {
    return decide("Current version is more specific than latest version (no update)", false);
  }
  if (latestParts.size() > currentParts.size()) {
    return decide("Latest version is more specific than current version (update)", true);
  }
  return decide("Versions are equal", false);
}

}  // namespace tavo::launcher
