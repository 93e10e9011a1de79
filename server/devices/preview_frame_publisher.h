#pragma once

#include <cstdint>

namespace cv {
class Mat;
}

namespace tavo::devices {

// Takes the frames of every video input for the browser's small live pictures. Video input components call it on
// their own frame thread for each frame they accept; it returns at once, copies the frame only while a browser
// watches and never fails the caller's frame path.
class PreviewFramePublisher {
 public:
  virtual ~PreviewFramePublisher() = default;
  // `frame`: 8-bit BGR, after the component's source modifier. Not kept: the caller may reuse its pixels.
  virtual void broadcastPreviewFrame(std::int64_t deviceId, const cv::Mat& frame) = 0;
};

}  // namespace tavo::devices
