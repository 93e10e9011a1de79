#pragma once

#include <opencv2/core.hpp>

#include "input/base_input.h"
#include "input/frame_source.h"

namespace tavo::input {

// The base of every video source kind: the shared stream of BaseInput, mapped per subscriber through the
// subscriber's crop and the 1280 x 720 size limit. Kinds give createStream, their frame size and type.
class VideoInput : public BaseInput<VideoFramePtr, FrameSource> {
 public:
  static constexpr int kMaxWidth = 1280;
  static constexpr int kMaxHeight = 720;

  using BaseInput::getStream;
  // FrameSource
  runtime::Stream<VideoFramePtr> getStream(core::Stopwatch& stopwatch,
                                           std::shared_ptr<runtime::ScheduledExecutor> executor,
                                           std::optional<CropRect> crop) override;

  // The matrix itself when it fits in 1280 x 720, else a new one scaled down by one factor with area
  // interpolation so that it fits, one side on the limit.
  static cv::Mat resizeIfTooLarge(const cv::Mat& matrix);
  // The frame as one subscriber sees it: cropped, then limited; the same frame when neither changes it.
  static VideoFramePtr fitFrame(const VideoFramePtr& frame, const std::optional<CropRect>& crop);
};

}  // namespace tavo::input
