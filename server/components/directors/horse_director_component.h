#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "components/device_core.h"
#include "components/directors/director_settings_records.h"
#include "components/directors/tracker_director_component.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/tracker_component.h"
#include "director/horse/horse_tracking_director.h"
#include "live/state_streaming_service.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::HorseTrackerRole;

// Compiled once, in horse_director_component.cpp.
extern template class TrackerDirectorComponent<HorseTrackingDirectorComponentSettingsRecord, HorseTrackerRole,
                                               director::HorseTrackingDirector>;

// The horse-tracking director of a device, for equestrian events: every update of the device's horse tracker
// runs a horse-tracking director that steers the camera of the device's controller component. With a course the
// director needs the camera's position, and the feedback warns while it has none.
// A rebuild reuses the director with the new settings.
class HorseDirectorComponent final
    : public TrackerDirectorComponent<HorseTrackingDirectorComponentSettingsRecord, HorseTrackerRole,
                                      director::HorseTrackingDirector> {
 public:
  struct Services {
    core::Stopwatch& stopwatch;
    live::StateStreamingService& stateStreaming;
  };

  static constexpr const char* kCourseWarning = "Course tracking requires an available stateful PTZ controller";

  explicit HorseDirectorComponent(Services services);
  ~HorseDirectorComponent() override;

  static std::shared_ptr<const HorseTrackingDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_HORSE_TRACKING; }

  // TrackingDirectorComponent: this kind has no steady mode.
  void exitSteadyMode() override {}

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }

  std::shared_ptr<director::HorseTrackingDirector> horseTrackingDirector() const;

 private:
  void beginBuild() override;
  std::shared_ptr<director::HorseTrackingDirector> configuredDirector(
      std::shared_ptr<director::HorseTrackingDirector> current,
      const std::shared_ptr<const director::HorseTrackingDirectorComponentSettings>& settings,
      const Device& device) override;
  void updateStep(const std::shared_ptr<director::HorseTrackingDirector>& director,
                  const std::shared_ptr<ptz::StatefulPTZController>& controller,
                  const director::HorseTrackingDirectorComponentSettings& settings,
                  const std::shared_ptr<tracking::HorseTracker>& tracker) override;
  bool hasTarget(const HorseTrackerRole& tracker) const override;
  bool hasUsableCameraState(const ControllerComponent* controller) const;

  Services services_;
  std::atomic<bool> stateUnavailable_{false};
};

// Registers the horse-tracking director kind and the reader of its settings.
void registerHorseDirectorComponent(ComponentFactory& factory, const HorseDirectorComponent::Services& services);

}  // namespace tavo::components
