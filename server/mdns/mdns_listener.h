#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "core/logging.h"
#include "mdns/mdns_device.h"
#include "mdns/mdns_responder.h"

namespace tavo::mdns {

// Keeps the devices that announce themselves as HTTP services: MJPEG sources (TXT "type" mjpeg or mjpg) and
// Canon PTZ cameras ("ptz") that accept a TCP connection, by instance name. Entries live from their service's
// resolution to its removal. Written on the responder's event thread, read by requests.
class MDNSListener final : public ServiceListener {
 public:
  explicit MDNSListener(std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(1000))
      : connectTimeout_(connectTimeout) {}

  // ServiceListener
  void serviceAdded(const ServiceEvent& event) override;
  void serviceRemoved(const ServiceEvent& event) override;
  void serviceResolved(const ServiceEvent& event) override;

  // The device a resolved service describes, or none; tries each address with a TCP connection.
  std::optional<MDNSDevice> getDevice(const ServiceInfo& info) const;
  // Whether a TCP connection to host:port opens within the connect time-out.
  bool isReachable(const std::string& host, std::uint16_t port) const;
  // A copy of the table.
  std::map<std::string, MDNSDevice> getDevices() const;

 private:
  std::chrono::milliseconds connectTimeout_;
  core::Logger logger_{"tavo.mdns.MDNSListener"};
  mutable core::Mutex mutex_;
  std::map<std::string, MDNSDevice> devices_ TAVO_GUARDED_BY(mutex_);
};

}  // namespace tavo::mdns
