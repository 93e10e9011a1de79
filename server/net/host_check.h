#pragma once

#include <string>
#include <string_view>

namespace tavo::net {

// Whether `host` is a bare authority that a device's base address may be built from: a host name, an IPv4
// address or a bracketed IPv6 address, optionally followed by ":" and a port 1-65535. Nothing else is let
// through, so a settings text cannot add user information, a path or a query, or aim at another host.
bool isValidHostAndPort(std::string_view host);

// Returns `host` unchanged, or throws std::invalid_argument "Invalid camera host: " + host. Camera drivers
// check their configured host with it before building any request.
std::string requireCameraHost(std::string_view host);

}  // namespace tavo::net
