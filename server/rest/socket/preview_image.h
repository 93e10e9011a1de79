#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace tavo::rest::socket {

// The small picture the browser shows of a video input: at most 640 pixels wide, JPEG quality 30. Encoded once per
// frame by the preview worker for every browser.
inline constexpr int kPreviewMaxWidth = 640;
inline constexpr int kPreviewJpegQuality = 30;

// A frame wider than 640 is scaled by 640 / width in both directions (area interpolation), a narrower one is used
// as it is. Throws cv::Exception for a frame the encoder cannot take (an empty one).
std::vector<unsigned char> encodePreviewJpeg(const cv::Mat& frame);
// "data:image/jpeg;base64," and the JPEG in standard Base64.
std::string previewDataUrl(const cv::Mat& frame);

}  // namespace tavo::rest::socket
