#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/configuration.h"
#include "core/logging.h"
#include "mdns/mdns_listener.h"
#include "mdns/mdns_responder.h"

namespace tavo::mdns {

struct MDNSSettings {
  bool enabled = true;
  std::optional<std::string> localDomain;
  std::uint16_t port = 8080;  // the HTTP port announced
  std::string version;
  // The responder's address; empty: the host's own (see MDNSService::hostAddress).
  std::string address;
  std::string group = "224.0.0.251";
  std::uint16_t mdnsPort = 5353;

  static MDNSSettings fromConfiguration(const core::Configuration& configuration);
};

// Announces the server as the HTTP service "tavosuite" and browses the same type for cameras and MJPEG sources.
// start and stop never throw: without a usable network the server runs without mDNS.
class MDNSService {
 public:
  static constexpr const char* kServiceType = "_http._tcp.local.";
  static constexpr const char* kInstanceName = "tavosuite";

  explicit MDNSService(MDNSSettings settings);
  ~MDNSService();

  void start();
  // Goodbyes for the announcement, then the responder closes.
  void stop();

  MDNSListener& getListener() { return *listener_; }
  // The responder's description of each "_http._tcp.local." service it knows; waits up to 6 s for answers.
  std::vector<std::string> getServices();

  // The address announced when none is configured: the one the host name resolves to, unless that is a loopback
  // address (Debian maps the host name to 127.0.1.1): then the first up, multicast-capable, non-loopback IPv4
  // address. Throws std::system_error when there is none.
  static std::string hostAddress();

 private:
  const MDNSSettings settings_;
  core::Logger logger_{"tavo.mdns.MDNSService"};
  std::shared_ptr<MDNSListener> listener_ = std::make_shared<MDNSListener>();
  core::Mutex mutex_;
  std::shared_ptr<MdnsResponder> responder_ TAVO_GUARDED_BY(mutex_);
};

}  // namespace tavo::mdns
