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

// The video detectors' rules that do not depend on what they detect, compiled once: the feedback that says what
// keeps them from running, and the rule that holds one subscription to the input's frames while the detector and
// its input are enabled.
class VideoDetectorComponentCore : public FrameDetectorComponent<cv::Mat> {
 public:
  // Component
  ComponentFeedback getFeedback() const override;

  // BaseDetectorComponent: subscribed while enabled with an enabled video input; `force` renews the subscription.
  void reset(bool force) override;

 protected:
  using FrameDetectorComponent::FrameDetectorComponent;

  // The message of another model of the kind that failed to load, shown after the detector's own.
  virtual std::optional<std::string> otherAssetLoadErrorMessage() const { return std::nullopt; }

  // The trackers' rule after reset: what they track survives an unforced reset while the detector runs on a
  // running input; anything else clears it.
  bool keepsTrackedState(bool force) const;
};

// The detector kinds that read a device's video input (the trackers and the presentation analyser).
template <typename Settings, typename Result, typename Update>
class BaseVideoDetectorComponent
    : public BaseDetectorComponent<Settings, cv::Mat, Result, Update, VideoDetectorComponentCore> {
  using Base = BaseDetectorComponent<Settings, cv::Mat, Result, Update, VideoDetectorComponentCore>;

 public:
  using Base::Base;
  using typename Base::FramePtr;
};

}  // namespace tavo::components
