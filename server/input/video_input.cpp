/*
 * Fits the shared stream to each subscriber: every frame is cropped, then limited in size, inside
 * that subscriber's own map step.
 */
#include "input/video_input.h"

#include <algorithm>

#include "input/area_resize.h"

namespace tavo::input {

runtime::Stream<VideoFramePtr> VideoInput::getStream(core::Stopwatch& stopwatch,
                                                     std::shared_ptr<runtime::ScheduledExecutor> executor,
                                                     std::optional<CropRect> crop) {
  auto shared = getStream(stopwatch, std::move(executor));
  return shared.map([crop](const VideoFramePtr& frame) { return fitFrame(frame, crop); });
}

cv::Mat VideoInput::resizeIfTooLarge(const cv::Mat& matrix) {
  if (matrix.cols <= kMaxWidth && matrix.rows <= kMaxHeight) return matrix;
  // The smaller ratio makes both sides fit: 1920 x 1200 gives 0.667 and 0.6, so 0.6 and 1152 x
  // 720.
  double scale = std::min(static_cast<double>(kMaxWidth) / matrix.cols, static_cast<double>(kMaxHeight) / matrix.rows);
  return resizeArea(matrix, scale, scale);
}

VideoFramePtr VideoInput::fitFrame(const VideoFramePtr& frame, const std::optional<CropRect>& crop) {
  const cv::Mat& picture = frame->frame();
  cv::Mat cropped = crop ? crop->safeApply(picture) : picture;
  cv::Mat fitted = resizeIfTooLarge(cropped);
  // A crop at the top left corner keeps the data pointer, so the size is compared too.
  if (fitted.data == picture.data && fitted.size() == picture.size()) return frame;
  return makeVideoFrame(std::move(fitted), frame->timestamp());
}

}  // namespace tavo::input
