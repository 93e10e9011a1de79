#pragma once

#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

#include "components/detectors/base_detector_component.h"
#include "components/device_core.h"
#include "devices/video_input_component.h"

namespace tavo::components {

using devices::VideoInputComponent;

// The detector kinds that read a device's video input (the trackers and the presentation analyser): the feedback
// that says what keeps them from running, and the rule that holds one subscription to the input's frames while
// the detector and its input are enabled.
template <typename Settings, typename Result, typename Update>
class BaseVideoDetectorComponent : public BaseDetectorComponent<Settings, cv::Mat, Result, Update> {
  using Base = BaseDetectorComponent<Settings, cv::Mat, Result, Update>;

 public:
  using Base::Base;
  using typename Base::FramePtr;

  // Component
  ComponentFeedback getFeedback() const override {
    if (!this->isEnabled()) return {ComponentState::OFF, ""};
    auto input = this->inputComponent();
    if (!input) return {ComponentState::ERROR, "Missing video input"};
    auto* video = dynamic_cast<const VideoInputComponent*>(input.get());
    if (video == nullptr) return {ComponentState::ERROR, "Input does not produce video"};
    if (!video->isEnabled()) return {ComponentState::WARN, "Video input disabled"};
    // The detector's own model first: without it nothing is detected, whatever else is missing.
    if (auto message = this->predictions().getAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
    if (auto message = otherAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
    if (this->isSubscribed()) return {ComponentState::RUNNING, ""};
    return {ComponentState::ERROR, ""};
  }

 protected:
  // The message of another model of the kind that failed to load, shown after the detector's own.
  virtual std::optional<std::string> otherAssetLoadErrorMessage() const { return std::nullopt; }

 public:
  // BaseDetectorComponent: subscribed while enabled with an enabled video input; `force` renews the subscription.
  void reset(bool force) override {
    auto input = this->inputComponent();
    auto* video = dynamic_cast<const VideoInputComponent*>(input.get());
    if (!this->isEnabled() || video == nullptr || !video->isEnabled()) {
      this->subscribe(std::nullopt);
      return;
    }
    if (this->isSubscribed() && !force) return;
    this->subscribe(video->getVideoStream().map([](const input::VideoFramePtr& frame) -> FramePtr { return frame; }));
  }

 protected:
  // The trackers' rule after reset: what they track survives an unforced reset while the detector runs on a
  // running input; anything else clears it.
  bool keepsTrackedState(bool force) const {
    auto input = this->inputComponent();
    return this->isEnabled() && input && input->getFeedback().state == ComponentState::RUNNING && !force;
  }
};

}  // namespace tavo::components
