#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "autocut/auto_cut_roles.h"
#include "autocut/config/auto_cut_config.h"
#include "autocut/statemachine/decision_records.h"
#include "autocut/statemachine/state.h"
#include "core/logging.h"
#include "core/stopwatch.h"

namespace tavo::autocut {

// The one place where automatic cutting finds the auto-cut roles of the devices: roles register when they are
// installed and unregister when removed. From them it derives the speakers and stage cameras the state machine
// works on, the programme-time override of a shot, and a few questions over all roles; it also keeps the wait
// for head-tracking readiness of speaker cameras. Any thread may call: the role list is an immutable snapshot
// replaced under a mutex, and the readiness tables sit under a mutex of their own.
class AutoCutDeviceRegistry {
 public:
  static constexpr std::int64_t kReadinessTimeoutNanos = 2'000'000'000;

  // A camera that can show the speaker of a microphone.
  struct SpeakerAssociation {
    std::int64_t audioDeviceId = 0;
    std::int64_t speakerDeviceId = 0;
    auto operator<=>(const SpeakerAssociation&) const = default;
    std::string toString() const;
  };

  using Roles = std::vector<std::shared_ptr<AutoCutRole>>;

  AutoCutDeviceRegistry(PresetAvailabilityFilter& presetFilter, core::Stopwatch& stopwatch);

  // ("register" is a keyword.) A second registration of the same role changes nothing.
  void registerRole(const std::shared_ptr<AutoCutRole>& role);
  void unregisterRole(const AutoCutRole& role);
  // The roles at this moment, in registration order.
  std::shared_ptr<const Roles> getComponents() const;

  // The first role of that kind attached to the device; disabled ones count.
  template <typename Role>
  std::shared_ptr<Role> getComponentOfType(std::int64_t deviceId) const {
    // The list is held for the loop: a registration may replace it meanwhile.
    auto roles = rolesOfType<Role>();
    for (const auto& role : *roles) {
      if (role->attachedDeviceId() == deviceId) return role;
    }
    return nullptr;
  }
  template <typename Role>
  std::vector<std::shared_ptr<Role>> getComponentsOfType() const {
    return *rolesOfType<Role>();
  }

  std::vector<Speaker> collectSpeakers(const AutoCutConfig& config);
  std::vector<StageCam> collectStageCams() const;
  // `role` is the role pre-selected for the state or the one on air; may be null.
  std::optional<ProgramTimeOverride> getProgramTimeOverride(const State& state, const AutoCutRole* role) const;

  // Nanoseconds until the next readiness wait runs out; none while nothing waits.
  std::optional<std::int64_t> getHeadTrackingReadinessTimeoutDelayNanos() const;
  void clearHeadTrackingReadinessState();

  bool isAnyAudioDeviceDetectingAudienceSound() const;
  bool isAnyPersonDetected(const std::vector<std::int64_t>& deviceIds) const;
  bool isAnySpeakerDeviceTracking() const;
  bool isAnySpeakerDeviceSpeakerFocus() const;

 private:
  bool isSpeakerReady(const AudioAutoCutRole& audio, const SpeakerAutoCutRole& speaker, bool speaking);
  bool isReadinessTimedOut(const AudioAutoCutRole& audio, const SpeakerAutoCutRole& speaker, bool speaking);
  void clearReadinessState(const SpeakerAssociation& pair);
  void pruneStaleDynamicAssociations(const AudioAutoCutRole& audio,
                                     const std::vector<std::shared_ptr<SpeakerAutoCutRole>>& cameras);
  std::optional<ProgramTimeOverride> resolveSpeakerOverride(std::int64_t audioDeviceId, const AutoCutRole* role,
                                                            bool pip) const;
  template <typename Role>
  std::optional<ProgramTimeOverride> resolveOverride(const AutoCutRole* role) const;

  PresetAvailabilityFilter& presetFilter_;
  core::Stopwatch& stopwatch_;

  // The roles of one kind, sorted out of the snapshot once per snapshot: every decision asks for them several
  // times, and each cast of every role costs more than the decision.
  template <typename Role>
  std::shared_ptr<const std::vector<std::shared_ptr<Role>>> rolesOfType() const {
    using List = std::vector<std::shared_ptr<Role>>;
    static const char kind = 0;  // one address per kind
    std::lock_guard lock(rolesMutex_);
    for (const auto& [key, list] : rolesByKind_) {
      if (key == &kind) return std::static_pointer_cast<const List>(list);
    }
    auto list = std::make_shared<List>();
    for (const auto& role : *roles_) {
      if (auto typed = std::dynamic_pointer_cast<Role>(role)) list->push_back(std::move(typed));
    }
    rolesByKind_.emplace_back(&kind, list);
    return list;
  }

  mutable std::mutex rolesMutex_;
  std::shared_ptr<const Roles> roles_;
  mutable std::vector<std::pair<const void*, std::shared_ptr<const void>>>
      rolesByKind_;  // of roles_, under rolesMutex_

  mutable std::mutex readinessMutex_;
  std::map<SpeakerAssociation, std::int64_t> unreadySince_;
  std::set<SpeakerAssociation> timedOut_;

  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
