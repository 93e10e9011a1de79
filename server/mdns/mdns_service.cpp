/*
 * Announces the server's HTTP port over mDNS and lists services of the same type found on the
 * network. Settings read from the configuration drive start(), which picks an address, sets up a
 * responder and stores it only once the service is registered. The stored pointer is the state
 * shared between threads: stop() moves it out and getServices() copies it, both under the mutex,
 * and the slow network work then runs without the lock. While no responder is stored, both return
 * at once.
 */
#include "mdns/mdns_service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tavo::mdns {
namespace {

// True for an empty string too. The unsigned char parameter matters because isspace is undefined
// for negative values.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool isLoopback(const in_addr& address) {
  return (ntohl(address.s_addr) >> 24) == 127;
}

std::string text(const in_addr& address) {
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

MDNSSettings MDNSSettings::fromConfiguration(const core::Configuration& configuration) {
  MDNSSettings settings;
  settings.enabled = configuration.getBool("tavosuite.mdns.enabled");
  settings.localDomain = configuration.find("tavosuite.local-domain");
  settings.port = static_cast<std::uint16_t>(configuration.getInt("http.port"));
  settings.version = configuration.getString("application.version");
  // An empty address is stored as it is, and start() then picks one itself; an empty group is
  // skipped so that the default stays.
  if (auto address = configuration.find("tavosuite.mdns.address")) settings.address = *address;
  if (auto group = configuration.find("tavosuite.mdns.group"); group && !group->empty()) settings.group = *group;
  // getInt runs only when the key exists, so a missing key keeps the default port.
  if (configuration.find("tavosuite.mdns.port")) {
    settings.mdnsPort = static_cast<std::uint16_t>(configuration.getInt("tavosuite.mdns.port"));
  }
  return settings;
}

MDNSService::MDNSService(MDNSSettings settings) : settings_(std::move(settings)) {}

MDNSService::~MDNSService() {
  // Harmless after an explicit stop(), which leaves the pointer empty.
  stop();
}

std::string MDNSService::hostAddress() {
  // Zero-filled and passed one byte short, so the name stays terminated even when it is cut off.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::string resolved;
  if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
    // Copied out before the list is freed. Only the first result is looked at.
    auto address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    if (!isLoopback(address)) return text(address);
    // A loopback address is useless to other hosts, so it is kept only for the log message and the
    // search moves on to the interfaces.
    resolved = text(address);
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  std::string chosen;
  std::string interfaceName;
  // Stops at the first match, so with several usable interfaces the system's listing order
  // decides.
  for (auto* entry = interfaces; entry && chosen.empty(); entry = entry->ifa_next) {
    // An interface may have no address at all, in which case ifa_addr is null.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_MULTICAST) || (entry->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    auto address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if (isLoopback(address)) continue;
    chosen = text(address);
    interfaceName = entry->ifa_name;
  }
  ::freeifaddrs(interfaces);
  if (chosen.empty()) {
    throw std::system_error(std::make_error_code(std::errc::address_not_available),
                            "No multicast-capable network address");
  }
  core::Logger("tavo.mdns.MDNSService")
      .info("The host name resolves to %s; announcing on %s (%s) instead", resolved.empty() ? "nothing" : resolved,
            chosen, interfaceName);
  return chosen;
}

// Failures, including those thrown by hostAddress(), are logged and not passed on, so the caller
// carries on without mDNS.
void MDNSService::start() {
  if (!settings_.enabled) return;
  try {
    ResponderSettings responder;
    responder.address = settings_.address.empty() ? hostAddress() : settings_.address;
    responder.group = settings_.group;
    responder.port = settings_.mdnsPort;
    // A missing or blank domain leaves hostName empty, which makes the responder use the machine's
    // host name.
    if (settings_.localDomain && !isBlank(*settings_.localDomain)) responder.hostName = *settings_.localDomain;
    auto created = std::make_shared<MdnsResponder>(responder);
    logger_.info("Registered mDNS at %s", created->hostName());
    created->addServiceListener(kServiceType, listener_);
    created->registerService({.type = kServiceType,
                              .instance = kInstanceName,
                              .port = settings_.port,
                              .txt = {{"path", "index.html"},
                                      {"http_port", std::to_string(settings_.port)},
                                      {"https_port", "8443"},
                                      {"version", settings_.version}}});
    // Locked only for the assignment. If a step above throws, the half-set-up responder is
    // destroyed and never becomes visible to other threads.
    core::MutexLock lock(mutex_);
    responder_ = std::move(created);
  } catch (const std::exception& e) {
    logger_.error("Failed to create mDNS responder: %s", e.what());
  }
}

void MDNSService::stop() {
  std::shared_ptr<MdnsResponder> responder;
  {
    core::MutexLock lock(mutex_);
    // Moving from a shared_ptr leaves it null, so of two concurrent calls just one does the
    // shutdown.
    responder = std::move(responder_);
  }
  if (!responder) return;
  try {
    // Goodbyes must go out first, because calls after close() do nothing.
    responder->unregisterAllServices();
    responder->close();
  } catch (const std::exception& e) {
    logger_.warn("Failed to close mDNS responder: %s", e.what());
  }
}

std::vector<std::string> MDNSService::getServices() {
  std::shared_ptr<MdnsResponder> responder;
  {
    core::MutexLock lock(mutex_);
    // The copy keeps the responder alive if stop() runs during the listing, which can block for up
    // to 6 seconds.
    responder = responder_;
  }
  std::vector<std::string> services;
  if (!responder) return services;
  for (const auto& info : responder->list(kServiceType, std::chrono::milliseconds(6000))) {
    services.push_back(info.description());
  }
  return services;
}

}  // namespace tavo::mdns
