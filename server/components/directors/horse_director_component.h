#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "components/directors/base_director_component.h"
#include "components/directors/director_settings_records.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "director/horse/horse_tracking_director.h"
#include "live/state_streaming_service.h"
#include "runtime/serial_executor.h"
#include "runtime/subscription.h"

namespace tavo::devices {

// The horse-tracking director of a device, for equestrian events: every update of the device's horse tracker
// runs a horse-tracking director that steers the camera of the device's controller component. With a course the
// director needs the camera's position, and the feedback warns while it has none.
//
// Every announcement of the tracker or controller, every settings change and enable rebuilds under the
// component's own lock, reusing the director with the new settings. The update step runs on the tracker's
// publishing thread.
class HorseDirectorComponent final : public BaseDirectorComponent<HorseTrackingDirectorComponentSettingsRecord>,
                                     public TrackingDirectorComponent {
 public:
  struct Services {
    core::Stopwatch& stopwatch;
    StateStreamingService& stateStreaming;
  };

  static constexpr const char* kCourseWarning = "Course tracking requires an available stateful PTZ controller";

  explicit HorseDirectorComponent(Services services);
  ~HorseDirectorComponent() override;

  static std::shared_ptr<const HorseTrackingDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_HORSE_TRACKING; }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  // Ends the feeding; the camera is left alone.
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // DirectorComponent
  bool isTracking() const override;
  // TrackingDirectorComponent: this kind has no steady mode.
  void exitSteadyMode() override {}
  // Throws IllegalStateError "No controller" without a controller component.
  void learnBorderLimit(geometry::Border border) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onSettingsChanged() override;

  std::shared_ptr<director::HorseTrackingDirector> horseTrackingDirector() const;

 private:
  using Followed = FollowedComponents<HorseTrackerComponent, ControllerComponent>;
  struct Dependencies {
    std::shared_ptr<HorseTrackerComponent> tracker;
    std::shared_ptr<ControllerComponent> controller;
  };

  Dependencies dependencies() const;
  void buildAndSubscribe();
  // On builds_; true when the director is fed afterwards.
  bool buildLocked();
  void updateStep(const std::shared_ptr<director::HorseTrackingDirector>& director,
                  const std::shared_ptr<ptz::StatefulPTZController>& controller,
                  const std::shared_ptr<tracking::HorseTracker>& tracker);
  bool hasUsableCameraState(const ControllerComponent* controller) const;
  std::shared_ptr<const HorseTrackingDirectorComponentSettings> currentSettings() const;

  Services services_;
  std::atomic<bool> stateUnavailable_{false};

  Followed followed_;
  std::atomic<bool> fed_{false};

  // Touched by builds only, on builds_.
  runtime::Subscription trackerSubscription_;
  // The camera the fed director steers, stopped when the feeding ends.
  std::shared_ptr<ptz::StatefulPTZController> drivenController_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // one build at a time, in order; last: it goes first
};

// Registers the horse-tracking director kind and the reader of its settings.
void registerHorseDirectorComponent(ComponentFactory& factory, const HorseDirectorComponent::Services& services);

}  // namespace tavo::devices
