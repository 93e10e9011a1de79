#pragma once

#include <string>
#include <string_view>

namespace tavo::net {

// Whether `host` is a bare authority that a device's base address may be built from: a host name, an IPv4
// address or a bracketed IPv6 address, optionally followed by ":" and a port 1-65535. Nothing else is let
// through, so a settings text cannot add user information, a path or a query, or aim at another host.
bool isValidHostAndPort(std::string_view host);

// Whether `host` names one host and nothing else: a host name, an IPv4 address, or an IPv6 address (with or
// without a zone, "fe80::1%eth0") bare or in brackets. For peers reached on a port of their own (VISCA), where a
// bare IPv6 address is unambiguous.
bool isValidHost(std::string_view host);

// Whether `host` is the address that stands for all of this host's addresses (0.0.0.0, ::, [::]): a socket binds
// to it, but no peer is reached at it.
bool isUnspecifiedAddress(std::string_view host);

// `host` without the port it seems to carry: the bracketed part of "[...]:..." and what comes before the one ":"
// of a text that has exactly one and no "/"; `host` itself otherwise. More colons make an IPv6 address, well formed
// or not, and a "/" a URL, neither of which carries a port.
std::string_view withoutPort(std::string_view host);

// Returns `host` unchanged, or throws std::invalid_argument "Invalid camera host: " + host. Camera drivers
// check their configured host with it before building any request.
std::string requireCameraHost(std::string_view host);

}  // namespace tavo::net
