/*
 * Turns pose results into tracked persons, published updates and live-state messages. A result
 * updates the one PersonTracker of the component, which is then published and converted into a
 * message. Settings are applied to that same tracker on the component's sequence, and a reset may
 * empty it and clear the browser's view. Controller changes go to the camera helper, whose current
 * state accompanies each tracker update and from which detection limits are learned.
 */
#include "components/detectors/person_tracker_component.h"

#include <stdexcept>

#include "components/detectors/person_tracker_state.h"
#include "input/video_frame.h"
#include "prediction/pose_estimation_service.h"

namespace tavo::components {

PersonTrackerComponent::PersonTrackerComponent(tracking::FaceRecognitionService& faceRecognition,
                                               tracking::ReIdService& reId, tracking::RealPersonCheck& realPersonCheck,
                                               std::shared_ptr<PosePredictions> poses,
                                               live::StateStreamingService& stateStreaming, core::Stopwatch& stopwatch)
    : BaseVideoDetectorComponent(std::move(poses), stopwatch, "PersonTrackerComponent"),
      stateStreaming_(stateStreaming),
      faceRecognition_(faceRecognition),
      tracker_(std::make_shared<tracking::PersonTracker>(faceRecognition, realPersonCheck, reId)) {
  // The tracker starts with the default settings, as a stored record would set it.
  tracker_->setReIdEnabled(defaults()->record().reIdEnabled());
  tracker_->setFaceIdEnabled(defaults()->record().faceIdEnabled());
}

std::shared_ptr<const PersonTrackerComponentSettingsRecord> PersonTrackerComponent::defaults() {
  // Built on the first call and shared by all later ones; the initialisation of a local static is
  // thread-safe in C++.
  static const auto instance = PersonTrackerComponentSettingsRecord::of(PersonTrackerComponentSettings());
  return instance;
}

std::optional<std::string> PersonTrackerComponent::otherAssetLoadErrorMessage() const {
  // Shown whether or not face identification is on.
  return faceRecognition_.getAssetLoadErrorMessage();
}

void PersonTrackerComponent::onComponentUpdated(devices::Component& component) {
  // When the camera helper claims the component, the base class is not told about it; all others
  // are passed on.
  if (camera_.follow(component)) return;
  BaseVideoDetectorComponent::onComponentUpdated(component);
}

void PersonTrackerComponent::onComponentRemoved(devices::Component& component) {
  if (camera_.drop(component)) return;
  BaseVideoDetectorComponent::onComponentRemoved(component);
}

void PersonTrackerComponent::onUninstall() {
  // The base class is uninstalled first and the empty state sent afterwards, so that it can be the
  // final message.
  BaseVideoDetectorComponent::onUninstall();
  sendLast([this] { sendEmptyState(); });
}

std::shared_ptr<ptz::PTZState> PersonTrackerComponent::getCurrentPTZState() const {
  return camera_.currentState();
}

void PersonTrackerComponent::handlePredictionResult(const detection::pose::PoseEstimatorResult& result,
                                                    const FramePtr& frame) {
  // A response can arrive after the uninstall; it must not change the tracker or publish anything.
  if (isUninstalled()) return;
  auto video = std::dynamic_pointer_cast<const input::VideoFrame>(frame);
  if (!video) throw std::invalid_argument("The person tracker takes video frames");
  // The local shared pointer keeps the camera state alive while the tracker uses the raw pointer,
  // which is null when there is no camera state.
  auto state = getCurrentPTZState();
  // The result is only borrowed from the caller, so the tracker gets a shared copy of its own.
  tracker_->update(std::make_shared<const detection::pose::PoseEstimatorResult>(result), video, state.get());
  publish(tracker_);
  auto device = getDevice();
  // Without a device there is no id to address a message with, but the tracker has been updated
  // and published by now.
  if (!device) return;
  const cv::Mat& picture = video->frame();
  auto message = fromPersonTracker(device->getId(), *tracker_, video->timestamp(), picture.cols, picture.rows);
  // The message is complete before this call, so the guarded part only has to hand it over.
  sendUnlessUninstalled([&] { stateStreaming_.sendState(std::move(message)); });
}

void PersonTrackerComponent::onSettingsChanged() {
  // On the sequence: the tracker never changes under a frame being handled.
  onSequence([this] {
    const auto held = this->settings();  // keeps the record alive if settings change meanwhile
    const auto& settings = held->record();
    tracker_->setTrackingMode(settings.trackingMode());
    // In the other modes the face id is not passed on, so the tracker's earlier target face is
    // left untouched by this call.
    if (settings.trackingMode() == records::TrackingMode::SINGLE) tracker_->setTargetFaceId(settings.targetFaceId());
    tracker_->setReIdEnabled(settings.reIdEnabled());
    tracker_->setFaceIdEnabled(settings.faceIdEnabled());
    tracker_->setDetectionLimits(settings.detectionLimits());
    reset(false);
  });
}

void PersonTrackerComponent::reset(bool force) {
  BaseVideoDetectorComponent::reset(force);
  // An unforced reset may end here with the persons kept. Otherwise the tracker is emptied before
  // it is published, so subscribers see the cleared one.
  if (keepsTrackedState(force)) return;
  tracker_->reset();
  publish(tracker_);
  sendEmptyState();
}

void PersonTrackerComponent::sendEmptyState() {
  if (auto device = getDevice()) stateStreaming_.sendState(live::PersonTrackerStateDto::empty(device->getId()));
}

void PersonTrackerComponent::learnDetectionLimit(geometry::Border border) {
  auto current = settings();
  auto device = getDevice();
  // If no limit can be learned, the exception leaves before setSettings and the old settings stay
  // in force.
  auto limits = camera_.learnDetectionLimit(border, current->record().detectionLimits(), device.get());
  // Starts from the current record, so only the limits differ, and goes through setSettings rather
  // than changing the tracker directly.
  setSettings(PersonTrackerComponentSettingsRecord::of(current->record().withDetectionLimits(limits)));
}

void registerPersonTrackerComponent(devices::ComponentFactory& factory, const PersonTrackerServices& services) {
  // Created once and captured by the factory, so all person trackers built by it share this one
  // adapter to the pose service.
  auto poses = std::make_shared<
      ServicePredictions<prediction::PoseEstimationService, cv::Mat, detection::pose::PoseEstimatorResult>>(
      services.poseEstimation);
  // Capturing `services` by value copies a struct of references, not the services. They must
  // outlive the factory's use of this function and the components it builds.
  factory.registerComponent(
      devices::ComponentId::PERSON_TRACKER, [poses, services]() -> std::shared_ptr<devices::Component> {
        // The embedding models load the first time a person tracker is built; later calls change nothing.
        services.faceRecognition.init();
        services.reId.init();
        return std::make_shared<PersonTrackerComponent>(services.faceRecognition, services.reId,
                                                        services.realPersonCheck, poses, services.stateStreamingService,
                                                        services.stopwatch);
      });
  factory.registerSettingsReader(devices::ComponentId::PERSON_TRACKER,
                                 [](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
                                   return PersonTrackerComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
