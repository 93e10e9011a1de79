#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "autocut/auto_cut_collaborators.h"
#include "autocut/auto_cut_roles.h"
#include "autocut/scheduler/shot_screen_time.h"
#include "autocut/statemachine/decision_records.h"
#include "autocut/statemachine/random_source.h"
#include "autocut/statemachine/state.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "db/preset_entity.h"
#include "db/preset_repository.h"
#include "devices/device_manager.h"
#include "presets/preset_service.h"
#include "switcher/switcher_service.h"

namespace tavo::autocut {

// A shot with its display name.
struct ShotDescriptor {
  ShotId shotId;
  std::string name;

  bool operator==(const ShotDescriptor&) const = default;
  std::string toString() const;
};

// What one look at the programme found: the screen-time window, and whether the live shots or the active
// project changed with it.
struct ShotObservation {
  bool changed = false;
  ShotScreenTimeSnapshot snapshot;

  bool operator==(const ShotObservation&) const = default;
  std::string toString() const;
};

// Readies camera shots before automatic cutting needs them: moves a camera to one of a talking speaker's presets
// when no camera shows them, weighted towards presets with little recent screen time, and moves one free
// dynamic stage camera to a stage preset when no stage shot is ready. It also keeps the screen time of what is
// live and names shots for the browser. It moves cameras only through the preset service, never cuts.
//
// update, reset, observeLiveShots and describeShot hold one re-entrant lock for their whole run; presets are
// executed under it, so the preset service's lock is always taken after this one.
class ShotScheduler final : public PresetAvailabilityFilter {
 public:
  struct Collaborators {
    devices::DeviceManager& devices;
    presets::PresetService& presets;
    db::PresetRepository& presetRepository;
    AutoCutProject& project;
    core::Stopwatch& stopwatch;
    switcher::SwitcherService& switcher;
    RandomSource& random;
  };
  // Preset id to the audio devices whose speaker role lists it.
  using SpeakerPresetMap = std::map<std::int64_t, std::set<std::int64_t>>;
  using NextStateSupplier = std::function<StatePtr()>;

  static constexpr std::int64_t kScreenTimeWindowNanos = ShotScreenTimeTracker::kSchedulerWindowNanos;
  static constexpr double kScreenTimeForMinimalScoreNanos = 60e9;
  static constexpr double kMaxUnderexposureWeight = 10.0;
  static constexpr double kMultiShotWeight = 1.3;
  static constexpr double kPreviousSpeakerWeight = 1.4;
  static constexpr double kCurrentSpeakerWeight = 1.6;
  static constexpr std::int64_t kReapplyPresetCooldownNanos = 2'000'000'000;

  explicit ShotScheduler(Collaborators collaborators);

  // One scheduling pass over the speakers and stage cameras as they are now.
  void update(const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
              const NextStateSupplier& nextState, AutoCutStageSchedulingPolicy policy);
  // Forgets the active speakers (a new run); screen time stays.
  void reset();
  ShotObservation observeLiveShots();
  ShotDescriptor describeShot(const ShotId& shotId);

  double calculatePresetScore(std::int64_t presetId, std::int64_t audioDeviceId, const SpeakerPresetMap& map,
                              std::int64_t nowNanos);
  SpeakerPresetMap collectAudioDeviceIdsByPresetId() const;
  // The stored presets of the active project among `presetIds` that exist, are not blocked and move no camera
  // whose speaker role is off; input order.
  std::vector<db::PresetEntity> availablePresets(const std::vector<std::int64_t>& presetIds);
  void tryApplyDynamicStageCam(std::int64_t deviceId);

  // PresetAvailabilityFilter: the ids of availablePresets.
  std::vector<std::int64_t> filterAvailablePresets(const std::vector<std::int64_t>& presetIds) override;

  // The active speakers, for tests and diagnostics.
  std::optional<std::int64_t> currentActiveSpeakerId() const;
  std::optional<std::int64_t> previousActiveSpeakerId() const;

 private:
  void updateSpeakers(const std::vector<Speaker>& speakers, const SpeakerPresetMap& map);
  bool tryApplySpeaker(std::int64_t audioDeviceId, const SpeakerPresetMap& map);
  std::vector<std::int64_t> getSpeakerPresetIds(std::int64_t audioDeviceId) const;
  void updateStageCams(const std::vector<StageCam>& stageCams, const std::vector<Speaker>& speakers,
                       const SpeakerPresetMap& map, const NextStateSupplier& nextState,
                       AutoCutStageSchedulingPolicy policy);
  std::optional<std::int64_t> getPresetIdForDynamicStageCam(std::int64_t deviceId);
  bool isConfiguredDynamicStagePreset(std::int64_t deviceId, std::int64_t presetId) const;
  bool doesNotTargetDisabledSpeakerAutoCutDevice(const db::PresetEntity& preset) const;
  bool isNotDisabledSpeakerAutoCutDevice(const std::optional<std::int64_t>& deviceId) const;
  bool wasRecentlyActivated(const presets::ActivePreset& activePreset) const;
  bool wasRecentlyActivated(const db::PresetEntity& preset) const;
  std::shared_ptr<SpeakerAutoCutRole> stageCamRole(std::int64_t deviceId) const;

  Collaborators c_;
  // Accounts the live shots' screen time up to now (mutex_ held); whether the project or the live shots changed,
  // and now.
  std::pair<bool, std::int64_t> observeLive();

  mutable std::recursive_mutex mutex_;
  ShotScreenTimeTracker screenTimeTracker_{kScreenTimeWindowNanos};  // under mutex_
  std::optional<std::int64_t> currentActiveSpeakerId_;               // under mutex_
  std::optional<std::int64_t> previousActiveSpeakerId_;              // under mutex_
  bool observed_ = false;                                            // under mutex_
  std::optional<std::int64_t> observedProjectId_;                    // under mutex_
  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
