/*
 * Builds the text forms of matrices and frames, and compares frames by identity without reading a
 * single pixel.
 */
#include "input/video_frame.h"

namespace tavo::input {

std::string matrixText(const cv::Mat& matrix) {
  return "Mat [ " + std::to_string(matrix.rows) + "*" + std::to_string(matrix.cols) + "*" +
         cv::typeToString(matrix.type()) + " ]";
}

std::string VideoFrame::toString() const {
  return "VideoFrame[frame=" + matrixText(frame_) + ", timestamp=" + std::to_string(timestamp_) + "]";
}

bool operator==(const VideoFrame& a, const VideoFrame& b) {
  // Two views can start at the same pixel, so size, step and type must match as well.
  return a.timestamp_ == b.timestamp_ && a.frame_.data == b.frame_.data && a.frame_.rows == b.frame_.rows &&
         a.frame_.cols == b.frame_.cols && a.frame_.step == b.frame_.step && a.frame_.type() == b.frame_.type();
}

}  // namespace tavo::input
