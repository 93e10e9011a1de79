#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/usage_analytics.h"
#include "core/logging.h"
#include "db/preset_repository.h"
#include "db/transaction_manager.h"
#include "devices/device_manager.h"
#include "live/gui_update_service.h"
#include "presets/preset_service.h"
#include "presets/quick_edit_protection_service.h"
#include "rest/devices/base_device_resource.h"
#include "rest/project/preset_patch_dto.h"
#include "rest/project/preset_rules.h"
#include "rest/rest_api.h"
#include "rest/system/launch_mode.h"
#include "runtime/executor.h"
#include "startup/active_project_service.h"

namespace tavo::rest {

// The presets of the active project under /projects/active/presets: stored, captured from a camera, overwritten,
// played one by one, again or at random by their tags, plus the devices' active presets, gain control and the
// quick-edit leases. It keeps no state besides its random generator: presets live in the database, what the
// devices hold in the preset service. Requests run on the HTTP server's workers, several at a time.
class PresetResource final : public BaseDeviceResource, public std::enable_shared_from_this<PresetResource> {
 public:
  struct Collaborators {
    devices::DeviceManager& devices;
    core::ActiveProjectService& activeProject;
    db::TransactionManager& transactions;
    live::GUIUpdateService& guiUpdates;
    tavo::presets::PresetService& presets;
    db::PresetRepository& presetRepository;
    LaunchMode launchMode;
    analytics::UsageAnalytics& analytics;
    tavo::presets::QuickEditProtectionService& quickEdit;
    runtime::ScheduledExecutor& scheduler;
  };

  // How long a capture waits for a fresh camera state, and for the preview frame and the gain after it.
  static constexpr std::chrono::seconds kStateWait{3};
  static constexpr std::chrono::seconds kFrameWait{5};
  static constexpr std::chrono::milliseconds kDeleteNotificationDelay{50};

  explicit PresetResource(Collaborators collaborators);

  void registerRoutes(RestApi& api);

  // Storage.
  void addPreset(const std::optional<PresetPatchDto>& patch);
  db::PresetEntity updatePreset(std::int64_t id, const std::optional<PresetPatchDto>& patch);
  void deletePreset(std::int64_t id);
  // Re-encodes every stored preview in the development launch mode; nothing otherwise.
  void onStart();

  // Capture and overwrite.
  PresetPatchDto capturePreset(std::int64_t deviceId, bool gain);
  void overwritePreset(std::int64_t id);
  std::vector<db::PresetCommand> buildChangeSettingsCommands(const devices::Device& device) const;

  // Playback.
  std::vector<tavo::presets::PresetFeedback> playPreset(std::int64_t id, bool force, double speed);
  std::vector<tavo::presets::PresetFeedback> playActivePreset(std::int64_t deviceId, bool force);
  std::vector<tavo::presets::PresetFeedback> playRandomPreset(const std::optional<std::string>& metadataRequired,
                                                              const std::optional<std::string>& metadataExcluded,
                                                              const std::vector<std::int64_t>& includedDeviceIds,
                                                              bool disallowPreview, int numberOfDevicesToMove);

 private:
  db::PresetEntity requirePreset(std::int64_t id);
  void applyPatch(db::PresetEntity& preset, const PresetPatchDto& patch);

  Collaborators c_;
  preset_rules::SharedRandom random_;
  core::Logger logger_{"tavo.rest.presets"};
};

}  // namespace tavo::rest
