/*
 * Turns a frame into a JPEG and the JPEG into a data URL, scaling down first when the frame is too
 * wide.
 */
#include "rest/socket/preview_image.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base64.h"

namespace tavo::rest::socket {

std::vector<unsigned char> encodePreviewJpeg(const cv::Mat& frame) {
  const cv::Mat* source = &frame;
  cv::Mat shrunk;
  if (frame.cols > kPreviewMaxWidth) {
    // Without the cast the integer division would give 0. For 1280x720 the factor is 0.5, so the
    // preview is 640x360.
    double factor = static_cast<double>(kPreviewMaxWidth) / frame.cols;
    cv::resize(frame, shrunk, cv::Size(), factor, factor, cv::INTER_AREA);
    source = &shrunk;
  }
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", *source, jpeg, {cv::IMWRITE_JPEG_QUALITY, kPreviewJpegQuality});
  return jpeg;
}

std::string previewDataUrl(const cv::Mat& frame) {
  auto jpeg = encodePreviewJpeg(frame);
  return "data:image/jpeg;base64," + core::encodeBase64(std::span<const std::uint8_t>(jpeg.data(), jpeg.size()));
}

}  // namespace tavo::rest::socket
