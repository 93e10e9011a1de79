#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tavo::launcher {

// The addresses of this computer in a home or office network that the window offers beside localhost: the
// first two IPv4 addresses beginning with "192.168", in interface order. `listAddresses` may throw; what it
// found until then is not lost, and the failure is logged.
std::vector<std::string> determineLocalIP(const std::function<void(std::vector<std::string>&)>& listAddresses,
                                          const core::Logger& logger);

// "[192.168.1.10, 192.168.56.1]"
std::string addressListText(const std::vector<std::string>& addresses);

}  // namespace tavo::launcher
