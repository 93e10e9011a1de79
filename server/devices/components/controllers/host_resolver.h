#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

namespace tavo::devices {

// Turns a camera's configured host into addresses: the platform's name lookup, behind a seam so tests can
// answer for names that do not exist.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The addresses in the resolver's order, never empty; throws std::runtime_error when the name is unknown.
  virtual std::vector<boost::asio::ip::address> resolve(const std::string& host) = 0;
};

class SystemHostResolver final : public HostResolver {
 public:
  std::vector<boost::asio::ip::address> resolve(const std::string& host) override;
};

}  // namespace tavo::devices
