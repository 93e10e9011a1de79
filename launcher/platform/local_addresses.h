#pragma once

#include <string>
#include <vector>

namespace tavo::launcher {

// Dotted IPv4 addresses of every network interface, in the order the system lists interfaces and their
// addresses, up or down, loopback or not. Throws std::system_error when the interfaces cannot be listed.
std::vector<std::string> listIPv4Addresses();

}  // namespace tavo::launcher
