#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "analytics/usage_analytics.h"
#include "devices/device_manager.h"
#include "rest/rest_api.h"
#include "rest/switcher/cut_block_lookup.h"
#include "switcher/service/active_switcher_service.h"

namespace tavo::rest {

// The browser's hold on the active project's switcher under /switcher: choose and configure the driver,
// connect and disconnect, read state and model, cut inputs to preview and programme, recording, streaming and
// transitions. All switcher work is the service's; the resource parses configuration bodies, maps connection
// failures to a result, refuses a programme cut while the camera behind it moves to a preset, and reports usage.
// Passwords never leave in an answer; a configuration of the same driver without one keeps the stored one.
class SwitcherResource : public std::enable_shared_from_this<SwitcherResource> {
 public:
  SwitcherResource(switcher::ActiveSwitcherService& switchers, analytics::UsageAnalytics& analytics,
                   switcher::SwitcherProjectStore& project, devices::DeviceManager& devices, CutBlockLookup& cutBlocks);

  // The routes hold the resource: create it with make_shared.
  void registerRoutes(RestApi& api);

  nlohmann::ordered_json getState() const;
  nlohmann::ordered_json getConfig() const;
  void setConfig(const std::optional<nlohmann::ordered_json>& body);
  // "CONNECTED", "TIMEOUT", "MALFORMED_HOST" or "CONNECTION_FAIL".
  std::string connect();
  void disconnect();
  switcher::ModelInfo getInfo() const;
  // False when a programme cut is refused because the camera is moving to a preset.
  bool setLive(const std::string& input, switcher::LiveMode mode);
  void setRecording(bool on);
  void setStreaming(bool on);
  void transition();

  bool isCutToInputBlocked(const std::string& input);

 private:
  switcher::ActiveSwitcherService& switchers_;
  analytics::UsageAnalytics& analytics_;
  switcher::SwitcherProjectStore& project_;
  devices::DeviceManager& devices_;
  CutBlockLookup& cutBlocks_;
};

}  // namespace tavo::rest
