/*
 * Keeps a table of reachable devices by instance name, driven by service events. A resolved
 * service is classified by its TXT "type", its addresses are tried over TCP, and the resulting
 * device is stored; a removal erases the entry. The connection attempts block the calling thread
 * but run before the lock is taken, so readers of the table do not wait for them.
 */
#include "mdns/mdns_listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "net/uri.h"

namespace tavo::mdns {
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool connectsWithin(const addrinfo& address, std::chrono::milliseconds limit) {
  // A non-blocking connect returns at once with EINPROGRESS, which lets poll bound the wait; a
  // blocking one would last as long as the system's own time-out.
  int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) == 1) {
      // POLLOUT also fires when the attempt has failed, so SO_ERROR decides whether the connection
      // stands.
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

void MDNSListener::serviceAdded(const ServiceEvent& event) {
  logger_.debug("Service added: %s", event.name);
}

void MDNSListener::serviceRemoved(const ServiceEvent& event) {
  logger_.debug("Service removed: %s", event.name);
  core::MutexLock lock(mutex_);
  devices_.erase(event.name);
}

void MDNSListener::serviceResolved(const ServiceEvent& event) {
  logger_.debug("Service resolved: %s", event.name);
  if (auto device = getDevice(event.info)) {
    core::MutexLock lock(mutex_);
    devices_.insert_or_assign(event.name, *device);
  }
}

std::optional<MDNSDevice> MDNSListener::getDevice(const ServiceInfo& info) const {
  auto type = info.txtValue("type");
  if (!type) {
    TAVO_LOG_DEBUG(logger_, "Found device of undefined type: %s", info.description());
    return std::nullopt;
  }
  auto kind = lowered(*type);
  if (kind == "mjpeg" || kind == "mjpg") {
    for (const auto& url : info.httpUrls()) {
      // A URL without a host and port cannot be tried; it counts as unreachable.
      auto parts = net::parseUri(url);
      bool reachable = false;
      if (parts) {
        // The scheme's usual port applies when the URL names none.
        int port = parts->scheme == "https" ? 443 : 80;
        if (parts->port) {
          auto digits = *parts->port;
          // Five digits at most keep std::stoi within int. "80a" or an empty port gives 0, and
          // "99999" gets through here but fails the range check below.
          port = !digits.empty() && digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), ::isdigit)
                     ? std::stoi(digits)
                     : 0;
        }
        reachable = port > 0 && port <= 65535 && isReachable(parts->host, static_cast<std::uint16_t>(port));
      }
      if (reachable) {
        logger_.info("Resolved device at %s", url);
        return RawMjpegDevice{url};
      }
      logger_.info("Could not reach device at %s", url);
    }
    return std::nullopt;
  }
  if (kind == "ptz") {
    for (const auto& address : info.addresses) {
      if (isReachable(address, info.port)) return CanonPtzDevice{address, info.txtValue("model"), info.txtValue("ser")};
    }
  }
  return std::nullopt;
}

bool MDNSListener::isReachable(const std::string& host, std::uint16_t port) const {
  std::string name = host;
  // URLs and ServiceInfo write IPv6 hosts in brackets, while getaddrinfo wants them bare: "[::1]"
  // becomes "::1".
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // The port is passed as digits, and AI_NUMERICSERV keeps it from being looked up as a service
  // name. The first result is the one tried.
  if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
  bool reachable = connectsWithin(*found, connectTimeout_);
  ::freeaddrinfo(found);
  return reachable;
}

std::map<std::string, MDNSDevice> MDNSListener::getDevices() const {
  core::MutexLock lock(mutex_);
  return devices_;
}

}  // namespace tavo::mdns
