/*
 * Ties a video detector's subscription to its input and explains in its feedback why it is not
 * running. Both read the input through inputComponent(), whose shared pointer keeps it alive
 * during the call.
 */
#include "components/detectors/base_video_detector_component.h"

#include "input/video_frame.h"

namespace tavo::components {

ComponentFeedback VideoDetectorComponentCore::getFeedback() const {
  // The first obstacle found is the one reported, so the order of these checks decides what the
  // user sees.
  if (!isEnabled()) return {ComponentState::OFF, ""};
  auto input = inputComponent();
  if (!input) return {ComponentState::ERROR, "Missing video input"};
  auto* video = dynamic_cast<const VideoInputComponent*>(input.get());
  if (video == nullptr) return {ComponentState::ERROR, "Input does not produce video"};
  if (!video->isEnabled()) return {ComponentState::WARN, "Video input disabled"};
  // The detector's own model first: without it nothing is detected, whatever else is missing.
  if (auto message = predictionLoadErrorMessage()) return {ComponentState::ERROR, *message};
  if (auto message = otherAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
  if (isSubscribed()) return {ComponentState::RUNNING, ""};
  return {ComponentState::ERROR, ""};
}

void VideoDetectorComponentCore::reset(bool force) {
  auto input = inputComponent();
  auto* video = dynamic_cast<const VideoInputComponent*>(input.get());
  // The cast also gives null when there is no input, so one test covers a missing input and one
  // without video.
  if (!isEnabled() || video == nullptr || !video->isEnabled()) {
    subscribe(std::nullopt);
    return;
  }
  // An unforced reset, such as after a settings change, leaves a live subscription and its frames
  // undisturbed.
  if (isSubscribed() && !force) return;
  subscribe(video->getVideoStream().map([](const input::VideoFramePtr& frame) -> FramePtr { return frame; }));
}

bool VideoDetectorComponentCore::keepsTrackedState(bool force) const {
  auto input = inputComponent();
  return isEnabled() && input && input->getFeedback().state == ComponentState::RUNNING && !force;
}

}  // namespace tavo::components
