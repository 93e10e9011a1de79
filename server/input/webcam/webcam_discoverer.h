#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/webcam/camera_capture.h"
#include "input/webcam/webcam_discovery_dto.h"

namespace tavo::input {

// Lists the cameras attached to this machine by trying the indexes 0 to 7, each opened small (640 x 360 at
// 30 fps), read once for a preview and released at once. A camera that an open local-camera input uses is
// reported from that input and not opened again. Keeps nothing between calls; runs on the caller's thread.
class WebcamDiscoverer {
 public:
  static constexpr int kIndexCount = 8;
  static constexpr int kProbeWidth = 640;
  static constexpr int kProbeHeight = 360;
  static constexpr int kProbeFps = 30;

  explicit WebcamDiscoverer(std::shared_ptr<CameraBackend> backend);

  // At most one entry per index, in index order.
  std::vector<WebcamDiscoveryDto> discoverWithPreviews(const std::vector<std::shared_ptr<Input>>& openInputs);
  // The entry of an opened capture: the size and rate it runs at, the preview when the read succeeded.
  WebcamDiscoveryDto collectDiscoveryDto(CameraCapture& capture, bool frameRead, const cv::Mat& frame, int index);
  // "data:image/jpeg;base64,..." of the frame as JPEG; none for an empty frame or when encoding fails.
  static std::optional<std::string> encodeFrameAsBase64(const cv::Mat& frame);

 private:
  std::shared_ptr<CameraBackend> backend_;
};

}  // namespace tavo::input
