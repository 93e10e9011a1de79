#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "devices/components/detectors/base_detector_component.h"
#include "devices/video_input_component.h"

namespace tavo::devices {

// The detector base of the kinds that need a video input (the trackers, the presentation analyser): their
// shared feedback and subscription rule.
template <typename Settings, typename Result, typename Update>
class BaseVideoDetectorComponent : public BaseDetectorComponent<Settings, cv::Mat, Result, Update> {
  using Base = BaseDetectorComponent<Settings, cv::Mat, Result, Update>;

 public:
  using Base::Base;

  // Component
  ComponentFeedback getFeedback() const override {
    if (!this->isEnabled()) return {ComponentState::OFF, ""};
    auto input = this->inputComponent();
    if (!input) return {ComponentState::ERROR, "Missing video input"};
    if (dynamic_cast<const VideoInputComponent*>(input.get()) == nullptr) {
      return {ComponentState::ERROR, "Input does not produce video"};
    }
    if (!input->isEnabled()) return {ComponentState::WARN, "Video input disabled"};
    if (auto message = otherAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
    if (auto message = this->predictions().getAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
    if (this->isSubscribed()) return {ComponentState::RUNNING, ""};
    return {ComponentState::ERROR, ""};
  }

 protected:
  // The message of another model of the kind that failed to load, shown before the detector's own.
  virtual std::optional<std::string> otherAssetLoadErrorMessage() const { return std::nullopt; }

  // Subscribed to the input's frames while enabled and the input is an enabled video input; `force` renews a
  // subscription that exists.
  void reset(bool force) override {
    auto input = this->inputComponent();
    auto* video = dynamic_cast<VideoInputComponent*>(input.get());
    if (!this->isEnabled() || video == nullptr || !video->isEnabled()) {
      this->subscribe(std::nullopt);
    } else if (force || !this->isSubscribed()) {
      this->subscribe(video->getVideoStream().map([](const input::VideoFramePtr& frame) ->
                                                  typename Base::FramePtr { return frame; }));
    }
  }
};

}  // namespace tavo::devices
