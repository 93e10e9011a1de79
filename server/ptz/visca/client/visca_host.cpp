#include "ptz/visca/client/visca_host.h"

#include <algorithm>

#include "net/host_check.h"

namespace tavo::ptz::visca {
namespace {

namespace ip = boost::asio::ip;

// A v4-mapped address is the IPv4 address: that is how the camera answers, and how an IPv4 socket reaches it.
ip::address unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

// A socket that reaches both families reaches every address; one that misses an address speaks the other only.
std::string unreachable(const std::string& host, bool literal, const ViscaSocket& socket) {
  const bool ipv4 = socket.reaches(ip::address(ip::address_v4::loopback()));
  const std::string family = ipv4 ? "IPv4" : "IPv6";
  const std::string what =
      literal ? " is an " + std::string(ipv4 ? "IPv6" : "IPv4") + " address" : " has no " + family + " address";
  return "The host " + host + what + ", and the VISCA socket (visca.bind-address " + socket.bindAddress() +
         ") speaks " + family + " only";
}

// Any spelling of 0.0.0.0 or :: ("0x0", "::ffff:0.0.0.0") reaches this server, never a camera.
void requireCameraAddress(const std::string& host, const ip::address& address) {
  if (address.is_unspecified()) {
    throw ViscaHostError("The host " + host + " is no camera's address: it stands for every address of this server");
  }
}

}  // namespace

ViscaAddress resolveViscaHost(const std::string& host, net::HostResolver& resolver, const ViscaSocket& socket) {
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  boost::system::error_code numeric;
  const auto literal = ip::make_address(bracketed ? host.substr(1, host.size() - 2) : host, numeric);
  if (!numeric) {
    const auto address = unmapped(literal);
    requireCameraAddress(host, address);
    if (!socket.reaches(address)) throw ViscaHostError(unreachable(host, true, socket));
    return {address, ""};
  }
  std::vector<ip::address> addresses;
  try {
    addresses = resolver.resolve(host);
  } catch (const std::exception&) {
    // Named, so a typing error shows; a port (stored before hosts were checked) is what makes the name unknown.
    std::string message = "The host " + host + " cannot be found";
    if (net::withoutPort(host).size() != host.size()) {
      message += ": a VISCA host takes no port, every VISCA camera is reached on the port set by visca.port";
    }
    throw ViscaHostError(message);
  }
  for (auto& address : addresses) address = unmapped(address);
  const auto reachable = std::find_if(addresses.begin(), addresses.end(),
                                      [&](const ip::address& address) { return socket.reaches(address); });
  if (reachable == addresses.end()) throw ViscaHostError(unreachable(host, false, socket));
  requireCameraAddress(host, *reachable);
  return {*reachable, host};
}

}  // namespace tavo::ptz::visca
