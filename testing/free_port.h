#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace tavo::testing {

namespace detail {
inline bool bindsOnLoopback(int port) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  return bound;
}

inline int ephemeralRangeStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (range >> low && low > 10001) return low;
  return 32768;
}
}  // namespace detail

// A free loopback port for a program that binds it a moment later; 0 if none. Chosen below the ephemeral range:
// a port the kernel hands out there may go to a client connection of a test running beside this one before the
// program binds it. A process never gets the same port twice.
inline int freeLoopbackPort() {
  static std::mutex mutex;
  static std::set<int> given;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> ports(10000, detail::ephemeralRangeStart() - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = ports(random);
    if (given.count(port) == 0 && detail::bindsOnLoopback(port)) {
      given.insert(port);
      return port;
    }
  }
  return 0;
}

}  // namespace tavo::testing
