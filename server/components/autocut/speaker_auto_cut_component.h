#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "components/autocut/base_auto_cut_component.h"
#include "components/autocut/speaker_auto_cut_settings.h"
#include "components/device_core.h"
#include "db/preset_entity.h"
#include "devices/component_factory.h"
#include "devices/component_listeners.h"
#include "devices/director_component.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "presets/preset_service.h"
#include "runtime/subscription.h"

namespace tavo::tracking {
class PersonTracker;
}

namespace tavo::components {

using devices::FollowedComponents;
using devices::LectureDirectorRole;
using devices::PersonTrackerRole;
using devices::PresetDeleteListener;

// What the speaker role needs beyond the shared services.
struct SpeakerRoleServices {
  presets::PresetService& presets;
  // The stored preset of the active project with that id; none when there is none.
  std::function<std::optional<db::PresetEntity>(std::int64_t)> findPreset;
};

// A speaker camera. It follows its device's person tracker (or its lecture director, while one is enabled) and
// keeps three flags that automatic cutting reads from its own threads: atomics, and the followed components are
// read as whole shared pointers, so a tracker update racing a removal never reads a freed component.
class SpeakerAutoCutComponent final
    : public BaseAutoCutComponent<SpeakerAutoCutComponentSettingsRecord, autocut::SpeakerAutoCutRole>,
      public PresetDeleteListener {
 public:
  // A target not matched for this long no longer counts as tracked.
  static constexpr std::int64_t kUntrackedAfterNanos = 300'000'000;

  SpeakerAutoCutComponent(AutoCutRoleServices services, SpeakerRoleServices speaker)
      : BaseAutoCutComponent(services), speaker_(std::move(speaker)) {}
  ~SpeakerAutoCutComponent() override;

  ComponentId getId() const override { return ComponentId::AUTO_CUT_SPEAKER; }
  SettingsPtr getDefaultSettings() const override;
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  void onPresetDeleted(std::int64_t presetId) override;

  // SpeakerAutoCutRole
  std::optional<autocut::ProgramTimeOverride> programTimeOverride() const override {
    return settings()->record().programTimeOverride();
  }
  std::optional<autocut::ProgramTimeOverride> pipProgramTimeOverride() const override {
    return settings()->record().pipProgramTimeOverride();
  }
  std::optional<std::string> pipInput() const override { return settings()->record().pipInput(); }
  bool isPIPDefined() const override;
  std::vector<std::int64_t> stagePresetIds() const override { return settings()->record().stagePresetIds(); }
  bool isReadyForAutoCutSpeakerShot() const override;
  std::optional<autocut::StageCam> getStageCamState() const override;
  bool isTracking() const override { return isEnabled() && trackingSpeaker_.load(); }
  bool isPersonDetected() const override { return isEnabled() && personDetected_.load(); }
  bool isSpeakerFocus() const override { return isEnabled() && speakerFocus_.load(); }

  // One update of the person tracker, on the tracker's thread.
  void onPersonTrackerChanged(const tracking::PersonTracker& tracker);

 protected:
  std::optional<ComponentFeedback> roleCheck() const override;

 private:
  using Followed = FollowedComponents<PersonTrackerRole, LectureDirectorRole>;

  // Follows the updates of `tracker`, the followed one; none ends the following.
  void updatePersonTracker(std::shared_ptr<PersonTrackerRole> tracker);
  void updateLectureDirector(std::shared_ptr<LectureDirectorRole> director);
  void setTrackingSpeaker(bool tracking, bool focus);
  std::optional<autocut::StageCamState> unappliedStageCamState(const std::vector<std::int64_t>& presetIds) const;

  SpeakerRoleServices speaker_;
  std::atomic<bool> trackingSpeaker_{false};
  std::atomic<bool> personDetected_{false};
  std::atomic<bool> speakerFocus_{false};
  Followed followed_;
  std::mutex subscriptionMutex_;
  runtime::Subscription subscription_;  // under subscriptionMutex_
};

void registerSpeakerAutoCutComponent(ComponentFactory& factory, const AutoCutRoleServices& services,
                                     const SpeakerRoleServices& speaker);

}  // namespace tavo::components
