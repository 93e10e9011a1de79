#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "analytics/usage_analytics.h"
#include "autocut/scheduler/shot_scheduler.h"
#include "autocut/service/auto_cut_config_service.h"
#include "autocut/service/deciding_auto_cut_service.h"
#include "detection/audio/multispeaker/audio_level_filter.h"
#include "devices/device_manager.h"
#include "live/gui_update_service.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The browser's hold on automatic cutting under /autocut: whether it runs and its configuration, a new
// configuration, start and stop, the recent events, the rolling timeline of shots on programme and the dominant
// speaker with its manual override. All state is the services'; the resource converts, refuses unreadable bodies
// and reports usage.
class AutoCutResource : public std::enable_shared_from_this<AutoCutResource> {
 public:
  struct Collaborators {
    autocut::DecidingAutoCutService& autoCut;
    autocut::AutoCutConfigService& config;
    autocut::ShotScheduler& shots;
    analytics::UsageAnalytics& analytics;
    devices::DeviceManager& devices;
    detection::audio::multispeaker::AudioLevelFilter& levels;
    live::GUIUpdateService& guiUpdates;
  };

  explicit AutoCutResource(Collaborators collaborators) : c_(collaborators) {}

  // The routes hold the resource: create it with make_shared.
  void registerRoutes(RestApi& api);

  // {"running", "config"}.
  nlohmann::ordered_json getAutoCutSettings();
  void setAutoCutConfig(const autocut::AutoCutConfig& config);
  void start();
  void stop();
  nlohmann::ordered_json getHistory();
  nlohmann::ordered_json getShots();
  // The device whose audio role feeds the dominant line (the override when set); none without one.
  std::optional<nlohmann::ordered_json> getDominantSpeaker();
  std::optional<nlohmann::ordered_json> getOverrideDominantSpeaker();
  // Pins the dominant speaker to the audio role of `audioDeviceId`, or clears the pin.
  void overrideDominantSpeaker(std::int64_t audioDeviceId, bool override);

  // The epoch milliseconds of a clock reading of the snapshot's clock, the snapshot taken at `serverTimestamp`.
  static std::int64_t toEpochMillis(const autocut::ShotScreenTimeSnapshot& snapshot, std::int64_t nanos,
                                    std::int64_t serverTimestamp);
  // {"serverTimestamp", "windowStartTimestamp", "liveShots", "intervals"} of one observation.
  static nlohmann::ordered_json timeline(autocut::ShotScheduler& scheduler, const autocut::ShotObservation& observation,
                                         std::int64_t serverTimestamp);

 private:
  Collaborators c_;
};

}  // namespace tavo::rest
