/*
 * Picks the addresses to offer from a list that a passed-in function fills, and logs the choice.
 */
#include "launcher/local_network.h"

#include <exception>

namespace tavo::launcher {

std::string addressListText(const std::vector<std::string>& addresses) {
  std::string text = "[";
  for (std::size_t i = 0; i < addresses.size(); ++i) text += (i == 0 ? "" : ", ") + addresses[i];
  return text + "]";
}

std::vector<std::string> determineLocalIP(const std::function<void(std::vector<std::string>&)>& listAddresses,
                                          const core::Logger& logger) {
  std::vector<std::string> all;
  try {
    // Filled in place, so addresses added before an exception are still there for the loop below.
    listAddresses(all);
  } catch (const std::exception& e) {
    logger.error("Could not determine local IP. Cause: %s", e.what());
  }
  std::vector<std::string> chosen;
  for (const auto& address : all) {
    if (!address.starts_with("192.168")) continue;
    chosen.push_back(address);
    if (chosen.size() == 2) break;
  }
  // Logged even when nothing was chosen, then as "[]".
  logger.info("Found IP addresses: %s", addressListText(chosen));
  return chosen;
}

}  // namespace tavo::launcher
