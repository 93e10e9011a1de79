#include "net/host_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavo::net {
namespace {

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isValidPort(std::string_view port) {
  if (!isDigits(port) || port.size() > 5) return false;
  int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

bool isValidIpv4(std::string_view text) {
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// RFC 1123 names; a name made only of digits and dots must be a real IPv4 address ("10.0.0.300" is not).
bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; })) {
    return isValidIpv4(name);
  }
  std::size_t start = 0;
  while (true) {
    auto dot = name.find('.', start);
    auto label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isValidLabel(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isValidIpv6(std::string_view text) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// An IPv6 address with an optional zone ("fe80::1%eth0"), as a host of its own may be written.
bool isValidScopedIpv6(std::string_view text) {
  const auto percent = text.find('%');
  if (percent == std::string_view::npos) return isValidIpv6(text);
  const auto zone = text.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  }) && isValidIpv6(text.substr(0, percent));
}

bool isBracketed(std::string_view host) {
  return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

}  // namespace

bool isValidHost(std::string_view host) {
  if (isBracketed(host)) return isValidScopedIpv6(host.substr(1, host.size() - 2));
  return isValidScopedIpv6(host) || (host.find(':') == std::string_view::npos && isValidName(host));
}

bool isUnspecifiedAddress(std::string_view host) {
  if (isBracketed(host)) host = host.substr(1, host.size() - 2);
  host = host.substr(0, host.find('%'));
  in_addr v4{};
  if (::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1) return v4.s_addr == INADDR_ANY;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::string_view withoutPort(std::string_view host) {
  // A bracketed address ends at its bracket; what follows with ":" is a port.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':') {
      return host.substr(0, close + 1);
    }
    return host;
  }
  // Otherwise only one ":" can end a host: more make an IPv6 address, well formed or not, and a "/" a URL.
  const auto colon = host.find(':');
  if (colon == std::string_view::npos || host.find(':', colon + 1) != std::string_view::npos ||
      host.find('/') != std::string_view::npos) {
    return host;
  }
  return host.substr(0, colon);
}

bool isValidHostAndPort(std::string_view host) {
  std::string_view port;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (!isValidPort(port)) return false;
    }
    return isValidIpv6(host.substr(1, close - 1));
  }
  auto colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!isValidPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  return isValidName(host);
}

std::string requireCameraHost(std::string_view host) {
  if (!isValidHostAndPort(host)) throw std::invalid_argument("Invalid camera host: " + std::string(host));
  return std::string(host);
}

}  // namespace tavo::net
