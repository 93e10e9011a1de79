#pragma once

#include <memory>

#include "components/detectors/base_video_detector_component.h"
#include "components/detectors/tracker_camera.h"
#include "components/person_tracker_component_settings.h"
#include "detection/pose/pose_estimator_result.h"
#include "devices/component_factory.h"
#include "devices/controller_component.h"
#include "devices/tracker_component.h"
#include "live/state_streaming_service.h"
#include "tracking/person_tracker.h"

namespace tavo::prediction {
class PoseEstimationService;
}

namespace tavo::components {

using PosePredictions = DetectorPredictions<cv::Mat, detection::pose::PoseEstimatorResult>;

// The person tracker of a device, the middle of its main road: every frame of the device's video input goes to
// pose estimation, the poses update the component's PersonTracker, the tracker is published to the device's
// directors and a live-state message with the tracked persons goes to the browser. Its settings choose whom the
// tracker follows and the detection limits, one border of which it learns from the device's camera.
//
// handlePredictionResult runs on a response thread of the pose service, one frame at a time; the tracker's own
// lock serialises its updates with resets requested from other threads.
class PersonTrackerComponent final
    : public BaseVideoDetectorComponent<PersonTrackerComponentSettingsRecord, detection::pose::PoseEstimatorResult,
                                        std::shared_ptr<tracking::PersonTracker>>,
      public devices::PersonTrackerRole {
 public:
  PersonTrackerComponent(tracking::FaceRecognitionService& faceRecognition, tracking::ReIdService& reId,
                         tracking::RealPersonCheck& realPersonCheck, std::shared_ptr<PosePredictions> poses,
                         live::StateStreamingService& stateStreaming, core::Stopwatch& stopwatch);

  static std::shared_ptr<const PersonTrackerComponentSettingsRecord> defaults();

  // Component
  devices::ComponentId getId() const override { return devices::ComponentId::PERSON_TRACKER; }
  void onComponentRemoved(devices::Component& component) override;
  void onComponentUpdated(devices::Component& component) override;
  // Clears the browser's view of the device.
  void onUninstall() override;

  // TrackerComponent
  std::shared_ptr<tracking::Tracker> getTracker() const override { return tracker_; }
  // Throws IllegalStateError "No director or no controller" without a controller component.
  void learnDetectionLimit(geometry::Border border) override;
  // PersonTrackerRole
  std::shared_ptr<tracking::PersonTracker> getPersonTracker() const override { return tracker_; }
  runtime::Stream<std::shared_ptr<tracking::PersonTracker>> getTrackerUpdates() const override { return getUpdates(); }

  // BaseComponent
  devices::SettingsPtr getDefaultSettings() const override { return defaults(); }
  // The tracker takes the new settings; the tracked persons stay.
  void onSettingsChanged() override;

  // The live state of the device's camera, if it has one.
  std::shared_ptr<ptz::PTZState> getCurrentPTZState() const;

  // BaseDetectorComponent
  void handlePredictionResult(const detection::pose::PoseEstimatorResult& result, const FramePtr& frame) override;
  void reset(bool force) override;

 protected:
  std::optional<std::string> otherAssetLoadErrorMessage() const override;

 private:
  void sendEmptyState();

  live::StateStreamingService& stateStreaming_;
  tracking::FaceRecognitionService& faceRecognition_;
  const std::shared_ptr<tracking::PersonTracker> tracker_;

  TrackerCamera camera_;
};

// What the person tracker kind needs of the application.
struct PersonTrackerServices {
  prediction::PoseEstimationService& poseEstimation;
  tracking::RealPersonCheck& realPersonCheck;
  tracking::FaceRecognitionService& faceRecognition;
  tracking::ReIdService& reId;
  live::StateStreamingService& stateStreamingService;
  core::Stopwatch& stopwatch;
};

// Registers the person tracker kind and the reader of its settings.
void registerPersonTrackerComponent(devices::ComponentFactory& factory, const PersonTrackerServices& services);

}  // namespace tavo::components
