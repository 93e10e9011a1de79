#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/device_core.h"
#include "components/positional_trigger_component_settings.h"
#include "core/error_episode.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/controller_component.h"
#include "devices/devices_logger.h"
#include "devices/followed_components.h"
#include "devices/positional_trigger_role.h"
#include "devices/tracker_component.h"
#include "live/state_streaming_service.h"
#include "runtime/executor.h"
#include "runtime/subscription.h"
#include "switcher/switcher_service.h"

namespace tavo::tracking {
class PersonTracker;
}

namespace tavo::components {

using devices::ControllerComponent;
using devices::FollowedComponents;
using devices::PersonTrackerRole;
using devices::PositionalTriggerRole;
using devices::SettingsComponent;

// Cuts the programme to the device's own switcher input when its target person walks into an area of the room.
// Every update of the device's person tracker checks the target's recent mean camera direction against the
// area; a stay fires once, after the configured delay and at least 2 s after the previous firing. A cut the
// switcher does not carry out shows in the feedback, and the stay fires again once the 2 s have passed; one the
// switcher does not answer counts as made. A failure that repeats is logged once, then counted.
//
// Updates arrive on the tracker's publishing thread; management calls come from the device. The cut runs on the
// `cuts` executor, one at a time per trigger, so the tracker never waits for the switcher. The stay's fields are
// atomics, so a management call that lands during an update takes effect from the next update on.
class PositionalTriggerComponent final : public SettingsComponent<PositionalTriggerComponentSettingsRecord>,
                                         public PositionalTriggerRole {
 public:
  static constexpr std::int64_t kMinFiringSpacingNanos = 2'000'000'000;

  struct Services {
    switcher::SwitcherService& switcher;
    live::StateStreamingService& stateStreaming;
    core::Stopwatch& stopwatch;
    // Runs the cuts; its threads may wait on the switcher.
    runtime::Executor& cuts;
  };

  explicit PositionalTriggerComponent(Services services);
  ~PositionalTriggerComponent() override;

  static std::shared_ptr<const PositionalTriggerComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::POSITIONAL_TRIGGER; }
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override {}
  void onSettingsChanged() override;

  // PositionalTriggerRole
  void learnTriggerAreaLimit(geometry::Border border) override;

  // One tracker update; public for the tests and the benchmark.
  void onPersonTrackerUpdate(const tracking::PersonTracker& tracker);

 private:
  std::shared_ptr<PersonTrackerRole> trackerComponent() const;
  std::shared_ptr<ControllerComponent> controllerComponent() const;
  bool isPersonInTriggerArea(const tracking::PersonTracker& tracker,
                             const PositionalTriggerComponentSettings& settings) const;
  void onAreaEntered(const std::string& switcherInput, const PositionalTriggerComponentSettings& settings);
  void executeTrigger(const std::string& switcherInput);
  // On the cuts executor.
  void cut(const std::string& switcherInput);
  // Something other than the switcher failed in a cut: it ends the subscription, as a failed update does.
  void cutFailed(const std::string& message);
  void subscribeToPersonTracker();
  void unsubscribe();
  void resetStay();
  std::string deviceText() const;

  Services services_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> fired_{false};
  std::atomic<bool> cutInFlight_{false};
  std::atomic<std::int64_t> lastFiredNanos_{-1};
  std::atomic<std::int64_t> enteredAtNanos_{-1};

  FollowedComponents<PersonTrackerRole, ControllerComponent> followed_;

  mutable std::mutex mutex_;  // guards the fields below
  std::optional<runtime::Subscription> subscription_;
  // Set when an update failed and ended the subscription; shown until enabled again or a new tracker arrives.
  std::optional<std::string> updateError_;
  // Why the last cut was not carried out; shown until a cut is, or the trigger is enabled or disabled.
  std::optional<std::string> cutError_;
  core::ErrorEpisode cutFailures_{devices::devicesLogger(), "", core::ErrorEpisode::Level::WARN};
};

// Registers the positional trigger kind and the reader of its settings.
void registerPositionalTriggerComponent(ComponentFactory& factory,
                                        const PositionalTriggerComponent::Services& services);

}  // namespace tavo::components
