/*
 * Feeds horse estimation results into one tracker and sends its state to the browser. A response
 * updates the tracker, publishes it and then sends a message; a reset that does not keep the
 * tracked state clears the tracker, publishes it and sends an empty message. Settings changes run
 * on the same sequence as responses, and uninstalling ends with a last empty message.
 */
#include "components/detectors/horse_tracker_component.h"

#include <stdexcept>

#include "components/detectors/horse_tracker_state.h"
#include "input/video_frame.h"
#include "prediction/horse_pose_estimation_service.h"

namespace tavo::components {

HorseTrackerComponent::HorseTrackerComponent(std::shared_ptr<HorsePredictions> horses,
                                             live::StateStreamingService& stateStreaming, core::Stopwatch& stopwatch)
    : BaseVideoDetectorComponent(std::move(horses), stopwatch, "HorseTrackerComponent"),
      stateStreaming_(stateStreaming),
      tracker_(std::make_shared<tracking::HorseTracker>()) {}

std::shared_ptr<const HorseTrackerComponentSettingsRecord> HorseTrackerComponent::defaults() {
  static const auto instance = HorseTrackerComponentSettingsRecord::of(HorseTrackerComponentSettings());
  return instance;
}

void HorseTrackerComponent::onComponentUpdated(devices::Component& component) {
  // A component that the camera takes is not offered to the detector base as an input.
  if (camera_.follow(component)) return;
  BaseVideoDetectorComponent::onComponentUpdated(component);
}

void HorseTrackerComponent::onComponentRemoved(devices::Component& component) {
  if (camera_.drop(component)) return;
  BaseVideoDetectorComponent::onComponentRemoved(component);
}

void HorseTrackerComponent::onUninstall() {
  // The base must come first, as it sets the uninstalled flag. A frame message already being sent
  // finishes before the empty one, and later ones are refused.
  BaseVideoDetectorComponent::onUninstall();
  sendLast([this] { sendEmptyState(); });
}

void HorseTrackerComponent::handlePredictionResult(const detection::horse::HorseEstimatorResult& result,
                                                   const FramePtr& frame) {
  // A message sent after the empty one of the uninstall would leave the removed horses drawn in the browser.
  if (isUninstalled()) return;
  auto video = std::dynamic_pointer_cast<const input::VideoFrame>(frame);
  // The exception is caught and logged in handleResponse(), so it costs this frame only.
  if (!video) throw std::invalid_argument("The horse tracker takes video frames");
  auto state = getCurrentPTZState();
  tracker_->update(result, *video, state.get());
  // Subscribers get the same shared tracker each time, not a snapshot, and get it even when the
  // device is gone.
  publish(tracker_);
  auto device = getDevice();
  if (!device) return;
  auto message = fromHorseTracker(device->getId(), *tracker_, video->timestamp());
  // The flag is tested again under the send lock, because the uninstall may have happened since
  // the check at the top.
  sendUnlessUninstalled([&] { stateStreaming_.sendState(std::move(message)); });
}

void HorseTrackerComponent::onSettingsChanged() {
  // On the sequence: the tracker never changes under a frame being handled.
  onSequence([this] {
    const auto held = this->settings();  // keeps the record alive if settings change meanwhile
    const auto& settings = held->record();
    tracker_->setTrackingMode(settings.trackingMode());
    tracker_->setDetectionLimits(settings.detectionLimits());
    // Called directly, as this task is already on the sequence; mode, limits and reset form one
    // step between two frames.
    reset(false);
  });
}

void HorseTrackerComponent::reset(bool force) {
  BaseVideoDetectorComponent::reset(force);
  // Asked only after the base has renewed or cancelled the subscription. A settings change on a
  // running input returns here and keeps the horses.
  if (keepsTrackedState(force)) return;
  tracker_->reset();
  publish(tracker_);
  sendEmptyState();
}

void HorseTrackerComponent::sendEmptyState() {
  if (auto device = getDevice()) stateStreaming_.sendState(live::HorseTrackerStateDto::empty(device->getId()));
}

void HorseTrackerComponent::learnDetectionLimit(geometry::Border border) {
  auto current = settings();
  auto device = getDevice();
  // If this throws, setSettings() is not reached and the old limits stay.
  auto limits = camera_.learnDetectionLimit(border, current->record().detectionLimits(), device.get());
  setSettings(HorseTrackerComponentSettingsRecord::of(current->record().withDetectionLimits(limits)));
}

void registerHorseTrackerComponent(devices::ComponentFactory& factory, const HorseTrackerServices& services) {
  // One adapter is shared by all trackers the factory builds. It holds a reference, as do the
  // captured services, so the services must outlive the factory's use of this lambda.
  auto horses = std::make_shared<
      ServicePredictions<prediction::HorsePoseEstimationService, cv::Mat, detection::horse::HorseEstimatorResult>>(
      services.horseEstimation);
  factory.registerComponent(
      devices::ComponentId::HORSE_TRACKER, [horses, services]() -> std::shared_ptr<devices::Component> {
        return std::make_shared<HorseTrackerComponent>(horses, services.stateStreamingService, services.stopwatch);
      });
  factory.registerSettingsReader(devices::ComponentId::HORSE_TRACKER,
                                 [](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
                                   return HorseTrackerComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
