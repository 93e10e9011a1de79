#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "autocut/auto_cut_service.h"
#include "components/directors/base_director_component.h"
#include "components/directors/director_settings_records.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "director/head_tracking_director.h"
#include "live/state_streaming_service.h"
#include "preferences/preferences_service.h"
#include "runtime/serial_executor.h"
#include "runtime/subscription.h"
#include "switcher/switcher_service.h"

namespace tavo::devices {

// The head-tracking director of a device, on its main road: every update of the device's person tracker runs a
// head-tracking director that steers the camera of the device's controller component. It tells automatic
// cutting when head tracking becomes ready or stops being (ready exactly while the framing is stable), sends the
// framing-stable state to the browser, and can hold the camera still while the device is live.
//
// Every announcement of the tracker or controller, every settings change and enable rebuilds under the
// component's own lock: the director is reused with the new settings while its kind still fits. The update step
// runs on the tracker's publishing thread.
class HeadDirectorComponent final : public BaseDirectorComponent<HeadTrackingDirectorComponentSettingsRecord>,
                                    public HeadTrackingDirectorComponent {
 public:
  struct Services {
    preferences::PreferencesService& preferences;
    core::Stopwatch& stopwatch;
    StateStreamingService& stateStreaming;
    switcher::SwitcherService& switcher;
    autocut::AutoCutService& autoCut;
  };

  explicit HeadDirectorComponent(Services services);
  ~HeadDirectorComponent() override;

  static std::shared_ptr<const HeadTrackingDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_HEAD_TRACKING; }
  // A removed Canon controller also turns focus assistance off.
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  // Ends the feeding; the camera is left alone.
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // DirectorComponent
  bool isTracking() const override;
  // TrackingDirectorComponent
  void exitSteadyMode() override;
  // Throws IllegalStateError "No controller" without a controller component.
  void learnBorderLimit(geometry::Border border) override;
  // HeadTrackingDirectorComponent
  bool isReadyForAutoCut() const override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onSettingsChanged() override;

  std::shared_ptr<director::HeadTrackingDirector> headTrackingDirector() const;

 private:
  using Followed = FollowedComponents<PersonTrackerComponent, ControllerComponent>;
  struct Dependencies {
    std::shared_ptr<PersonTrackerComponent> tracker;
    std::shared_ptr<ControllerComponent> controller;
  };

  Dependencies dependencies() const;
  // Rebuilds the director and its subscriptions for the current settings and dependencies, then announces.
  void buildAndSubscribe();
  // On builds_: the build itself; true when the director is fed afterwards.
  bool buildLocked();
  void updateStep(const std::shared_ptr<director::HeadTrackingDirector>& director,
                  const std::shared_ptr<ptz::StatefulPTZController>& controller, bool blockWhenLive,
                  const std::shared_ptr<tracking::PersonTracker>& tracker);
  void reportFramingStable(bool stable);
  void reportReadiness(bool ready);
  bool isLive() const;
  std::shared_ptr<const HeadTrackingDirectorComponentSettings> currentSettings() const;

  Services services_;
  std::atomic<bool> framingStable_{false};
  std::atomic<bool> readyForAutoCut_{false};
  // When a failed step was last logged; -1 before the first.
  std::atomic<std::int64_t> lastStepFailureLogNanos_{-1};

  Followed followed_;
  std::atomic<bool> fed_{false};

  // Touched by builds only, on builds_.
  runtime::Subscription trackerSubscription_;
  runtime::Subscription switcherSubscription_;
  // The camera the fed director steers, stopped when the feeding ends.
  std::shared_ptr<ptz::StatefulPTZController> drivenController_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // one build at a time, in order; last: it goes first
};

// Registers the head-tracking director kind and the reader of its settings.
void registerHeadDirectorComponent(ComponentFactory& factory, const HeadDirectorComponent::Services& services);

}  // namespace tavo::devices
