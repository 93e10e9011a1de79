#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/configuration.h"
#include "core/logging.h"
#include "discovery/device_discoverer.h"
#include "runtime/executor.h"

namespace tavo::discovery {

struct SonyDiscoverySettings {
  std::string bindAddress = "0.0.0.0";
  int port = 52380;  // ours and the cameras'
  std::string destination = "255.255.255.255";
  std::chrono::milliseconds receiveTimeout{2000};

  // "discovery.sony.bind-address", "discovery.sony.port", "discovery.sony.destination".
  static SonyDiscoverySettings fromConfiguration(const core::Configuration& configuration);
};

// Finds Sony cameras and controllers: every subscription broadcasts the network enquiry once and emits each Sony
// reply, ending 2 s after the last datagram. The run blocks one worker of `worker` for its whole length.
class SonyDeviceDiscoverer final : public DeviceDiscoverer {
 public:
  using Properties = std::vector<std::pair<std::string, std::string>>;  // in order of appearance, keys unique

  static constexpr std::size_t kReceiveBuffer = 1024;

  SonyDeviceDiscoverer(runtime::Executor& worker, SonyDiscoverySettings settings = {});

  // DeviceDiscoverer
  runtime::Stream<DiscoveredDevice> discoverDevices() override;

  // The 14-byte enquiry: STX "ENQ:network" 0xFF ETX.
  static const std::vector<std::uint8_t>& enquiry();
  // A Sony reply ("\x02MAC..." of at least 5 bytes) as a device; `sender` stands in for a missing IPADR.
  static std::optional<DiscoveredDevice> parseResponse(const std::uint8_t* data, std::size_t length,
                                                       const std::string& sender);
  // KEY:VALUE fields ended by 0xFF or 0x03, after the leading STX; empty values and an unended last field dropped.
  static Properties parseProperties(const std::uint8_t* data, std::size_t length);
  // "controller", "camera" or "unknown", from TYPE, CATEGORY or the model.
  static std::string detectDeviceType(const std::optional<std::string>& model, const Properties& properties);

 private:
  struct Run;
  void runDiscovery(const runtime::SinkPtr<DiscoveredDevice>& sink, const std::shared_ptr<Run>& run) const;

  runtime::Executor& worker_;
  SonyDiscoverySettings settings_;
  core::Logger logger_{"tavo.discovery.SonyDeviceDiscoverer"};
};

}  // namespace tavo::discovery
