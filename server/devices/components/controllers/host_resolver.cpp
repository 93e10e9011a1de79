#include "devices/components/controllers/host_resolver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <stdexcept>

namespace tavo::devices {

std::vector<boost::asio::ip::address> SystemHostResolver::resolve(const std::string& host) {
  boost::asio::io_context io;
  boost::asio::ip::udp::resolver resolver(io);
  boost::system::error_code error;
  auto results = resolver.resolve(host, "", error);
  if (error) throw std::runtime_error(host + ": " + error.message());
  std::vector<boost::asio::ip::address> addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
  if (addresses.empty()) throw std::runtime_error(host + ": no address");
  return addresses;
}

}  // namespace tavo::devices
