#pragma once

#include <memory>

#include "components/detectors/base_video_detector_component.h"
#include "components/detectors/tracker_camera.h"
#include "components/horse_tracker_component_settings.h"
#include "detection/horse/horse_estimator_result.h"
#include "devices/component_factory.h"
#include "devices/tracker_component.h"
#include "live/state_streaming_service.h"
#include "tracking/horse_tracker.h"

namespace tavo::prediction {
class HorsePoseEstimationService;
}

namespace tavo::components {

using HorsePredictions = DetectorPredictions<cv::Mat, detection::horse::HorseEstimatorResult>;

// The horse tracker of a device, for equestrian events: every frame of the device's video input goes to horse
// estimation, the horses and riders found update the component's HorseTracker, the tracker is published to the
// device's horse-tracking director and a live-state message with the tracked horses goes to the browser. Built
// like the person tracker: the same reset rule, the same camera and the same way of learning a detection border.
//
// handlePredictionResult runs on a response thread of the horse service, one frame at a time; the tracker's own
// lock serialises its updates with resets and target choices from other threads.
class HorseTrackerComponent final
    : public BaseVideoDetectorComponent<HorseTrackerComponentSettingsRecord, detection::horse::HorseEstimatorResult,
                                        std::shared_ptr<tracking::HorseTracker>>,
      public devices::HorseTrackerRole {
 public:
  HorseTrackerComponent(std::shared_ptr<HorsePredictions> horses, live::StateStreamingService& stateStreaming,
                        core::Stopwatch& stopwatch);

  static std::shared_ptr<const HorseTrackerComponentSettingsRecord> defaults();

  // Component
  devices::ComponentId getId() const override { return devices::ComponentId::HORSE_TRACKER; }
  void onComponentRemoved(devices::Component& component) override;
  void onComponentUpdated(devices::Component& component) override;
  // Clears the browser's view of the device.
  void onUninstall() override;

  // TrackerComponent
  std::shared_ptr<tracking::Tracker> getTracker() const override { return tracker_; }
  // Throws IllegalStateError "No director or no controller" without a controller component.
  void learnDetectionLimit(geometry::Border border) override;
  // HorseTrackerRole
  std::shared_ptr<tracking::HorseTracker> getHorseTracker() const override { return tracker_; }
  runtime::Stream<std::shared_ptr<tracking::HorseTracker>> getTrackerUpdates() const override { return getUpdates(); }

  // BaseComponent
  devices::SettingsPtr getDefaultSettings() const override { return defaults(); }
  // The tracker takes the tracking mode and the detection limits; the tracked horses stay.
  void onSettingsChanged() override;

  // The live state of the device's camera, if it has one.
  std::shared_ptr<ptz::PTZState> getCurrentPTZState() const { return camera_.currentState(); }

  // BaseDetectorComponent
  void handlePredictionResult(const detection::horse::HorseEstimatorResult& result, const FramePtr& frame) override;
  void reset(bool force) override;

 private:
  void sendEmptyState();

  live::StateStreamingService& stateStreaming_;
  const std::shared_ptr<tracking::HorseTracker> tracker_;
  TrackerCamera camera_;
};

// What the horse tracker kind needs of the application.
struct HorseTrackerServices {
  prediction::HorsePoseEstimationService& horseEstimation;
  live::StateStreamingService& stateStreamingService;
  core::Stopwatch& stopwatch;
};

// Registers the horse tracker kind and the reader of its settings.
void registerHorseTrackerComponent(devices::ComponentFactory& factory, const HorseTrackerServices& services);

}  // namespace tavo::components
