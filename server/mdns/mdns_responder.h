#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo::mdns {

// One service as the browser resolved it.
struct ServiceInfo {
  std::string instance{};  // "Studio camera"
  std::string type{};      // "_http._tcp.local."
  std::string host{};      // "cam1.local."
  std::uint16_t port = 0;
  std::vector<std::string> txt{};        // "key=value"
  std::vector<std::string> addresses{};  // IPv4 first, IPv6 in square brackets

  std::string qualifiedName() const;
  std::optional<std::string> txtValue(std::string_view key) const;
  // "http://<address>:<port>/<path>" per address; a TXT "path" with "://" is the whole URL.
  std::vector<std::string> httpUrls() const;
  // "tavosuite._http._tcp.local. at 127.0.0.1:8080 (cam1.local.), resolved, txt [path=index.html]".
  std::string description() const;

  bool operator==(const ServiceInfo&) const = default;
};

struct ServiceEvent {
  std::string name;  // the instance name
  std::string type;
  ServiceInfo info;  // complete only for a resolution
};

// Receives the browser's events for one service type, on the responder's "mdns-events" thread.
class ServiceListener {
 public:
  virtual ~ServiceListener() = default;
  virtual void serviceAdded(const ServiceEvent& event) = 0;
  virtual void serviceRemoved(const ServiceEvent& event) = 0;
  virtual void serviceResolved(const ServiceEvent& event) = 0;
};

struct ServiceRegistration {
  std::string type{};      // "_http._tcp.local."
  std::string instance{};  // "tavosuite"
  std::uint16_t port = 0;
  std::uint16_t weight = 0;
  std::uint16_t priority = 0;
  std::map<std::string, std::string> txt{};
};

struct ResponderSettings {
  // The IPv4 address announced for the host and used as the multicast interface.
  std::string address{};
  // A multicast group is joined on `address`; any other address (lo's broadcast in tests) is sent to as broadcast.
  std::string group = "224.0.0.251";
  // 0 lets the kernel choose (tests); port() tells which.
  std::uint16_t port = 5353;
  // The host label announced in ".local."; empty takes the machine's host name.
  std::string hostName{};
  // Browse queries start at this interval and double up to the maximum.
  std::chrono::milliseconds firstQueryInterval{1000};
  std::chrono::milliseconds maxQueryInterval{std::chrono::minutes(60)};
};

// An mDNS responder and browser on one UDP socket: it probes for and announces registered services (two
// announcements; a name another host already answers for is logged, never renamed), answers queries by multicast,
// to a QU asker directly and to legacy unicast askers, caches what others announce for their TTL, browses with a
// back-off and says goodbye when services are unregistered. The socket runs on its own "mdns-io" thread and the
// listeners on "mdns-events", so a slow listener never delays an answer. Every operation may be called from any
// thread.
class MdnsResponder {
 public:
  // Opens the socket. Throws std::system_error when it cannot, std::invalid_argument for a bad address.
  explicit MdnsResponder(ResponderSettings settings);
  ~MdnsResponder();

  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  // "tavosuite.local."
  const std::string& hostName() const;
  std::uint16_t port() const;

  void addServiceListener(const std::string& type, std::shared_ptr<ServiceListener> listener);
  void registerService(const ServiceRegistration& service);
  // The resolved services of `type`; asks the network first and waits up to `wait` for answers.
  std::vector<ServiceInfo> list(const std::string& type, std::chrono::milliseconds wait);
  // Goodbyes for every registered service.
  void unregisterAllServices();
  // Ends both threads and closes the socket. Later calls do nothing.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::mdns
