#pragma once

#include <stdexcept>
#include <string>

#include "net/host_resolver.h"
#include "ptz/visca/client/visca_address.h"
#include "ptz/visca/client/visca_socket.h"

namespace tavo::ptz::visca {

// Why a VISCA camera's host gives no address the socket can send to; the text names the host and what to set.
class ViscaHostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address of a VISCA camera's host, read the same way by the camera components and the VISCA exchange: a
// numeric address, an IPv6 one bare or in brackets (a v4-mapped one goes out as IPv4), or a name, of whose
// addresses the first the socket reaches is taken. Throws ViscaHostError for a name that does not resolve (with
// the hint that a VISCA host takes no port when it carries one) and for a host the socket cannot reach, which
// names the socket's family.
ViscaAddress resolveViscaHost(const std::string& host, net::HostResolver& resolver, const ViscaSocket& socket);

}  // namespace tavo::ptz::visca
