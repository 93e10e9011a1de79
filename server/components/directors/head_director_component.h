#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "autocut/auto_cut_service.h"
#include "components/device_core.h"
#include "components/directors/director_settings_records.h"
#include "components/directors/tracker_director_component.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/tracker_component.h"
#include "director/head_tracking_director.h"
#include "live/state_streaming_service.h"
#include "preferences/preferences_service.h"
#include "runtime/subscription.h"
#include "switcher/switcher_service.h"

namespace tavo::components {

using devices::HeadTrackingDirectorComponent;
using devices::PersonTrackerRole;

// Compiled once, in head_director_component.cpp.
extern template class TrackerDirectorComponent<HeadTrackingDirectorComponentSettingsRecord, PersonTrackerRole,
                                               director::HeadTrackingDirector>;

// The head-tracking director of a device, on its main road: every update of the device's person tracker runs a
// head-tracking director that steers the camera of the device's controller component. It tells automatic
// cutting when head tracking becomes ready or stops being (ready exactly while the framing is stable), sends the
// framing-stable state to the browser, and can hold the camera still while the device is live.
//
// The director is reused with the new settings while its kind still fits.
class HeadDirectorComponent final : public TrackerDirectorComponent<HeadTrackingDirectorComponentSettingsRecord,
                                                                    PersonTrackerRole, director::HeadTrackingDirector>,
                                    public HeadTrackingDirectorComponent {
 public:
  struct Services {
    preferences::PreferencesService& preferences;
    core::Stopwatch& stopwatch;
    live::StateStreamingService& stateStreaming;
    switcher::SwitcherService& switcher;
    autocut::AutoCutService& autoCut;
  };

  explicit HeadDirectorComponent(Services services);
  ~HeadDirectorComponent() override;

  static std::shared_ptr<const HeadTrackingDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentId getId() const override { return ComponentId::DIRECTOR_HEAD_TRACKING; }

  // TrackingDirectorComponent
  void exitSteadyMode() override;
  // HeadTrackingDirectorComponent
  bool isReadyForAutoCut() const override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }

  std::shared_ptr<director::HeadTrackingDirector> headTrackingDirector() const;

 private:
  void beginBuild() override;
  std::shared_ptr<director::HeadTrackingDirector> configuredDirector(
      std::shared_ptr<director::HeadTrackingDirector> current,
      const std::shared_ptr<const director::HeadTrackingDirectorComponentSettings>& settings,
      const Device& device) override;
  void startOwnSubscriptions(const std::shared_ptr<ptz::StatefulPTZController>& controller,
                             const director::HeadTrackingDirectorComponentSettings& settings) override;
  void cancelOwnSubscriptions() override { switcherSubscription_.cancel(); }
  void onFeedingEnded() override;
  void updateStep(const std::shared_ptr<director::HeadTrackingDirector>& director,
                  const std::shared_ptr<ptz::StatefulPTZController>& controller,
                  const director::HeadTrackingDirectorComponentSettings& settings,
                  const std::shared_ptr<tracking::PersonTracker>& tracker) override;
  bool hasTarget(const PersonTrackerRole& tracker) const override;
  // Only a Canon camera takes focus points, so focus assistance goes with it.
  void onControllerRemoved(Component& component) override;

  void reportFramingStable(bool stable);
  void reportReadiness(bool ready);
  bool isLive() const;

  Services services_;
  std::atomic<bool> framingStable_{false};
  std::atomic<bool> readyForAutoCut_{false};
  // When a failed step was last logged; -1 before the first.
  std::atomic<std::int64_t> lastStepFailureLogNanos_{-1};
  // Touched by builds only.
  runtime::Subscription switcherSubscription_;
};

// Registers the head-tracking director kind and the reader of its settings.
void registerHeadDirectorComponent(ComponentFactory& factory, const HeadDirectorComponent::Services& services);

}  // namespace tavo::components
