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

}  // namespace

bool isValidHost(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) return isValidIpv6(host.substr(1, host.size() - 2));
  return isValidIpv6(host) || (host.find(':') == std::string_view::npos && isValidName(host));
}

std::string_view withoutPort(std::string_view host) {
  if (isValidIpv6(host)) return host;
  const auto close = host.starts_with('[') ? host.find(']') : std::string_view::npos;
  const auto colon = host.find(':', close == std::string_view::npos ? 0 : close);
  return colon == std::string_view::npos ? host : host.substr(0, colon);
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
