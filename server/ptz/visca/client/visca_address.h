#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

namespace tavo::ptz::visca {

// A camera's address: the IP that datagrams go to and come from, and the name it was resolved from (empty
// when there was none). Look-ups key on the IP alone; log lines show "name/ip".
struct ViscaAddress {
  boost::asio::ip::address ip;
  std::string name;

  std::string text() const { return name + "/" + ip.to_string(); }
  bool operator==(const ViscaAddress& other) const { return ip == other.ip; }
};

}  // namespace tavo::ptz::visca
