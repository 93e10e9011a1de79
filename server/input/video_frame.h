#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "input/frame.h"

namespace tavo::input {

// One decoded picture (8-bit, three channels, BGR) with its capture time. Sources emit them, input components
// crop and forward them, detectors and recorders read them. Read-only once emitted: holders share the pixels
// and never write into them; whoever draws on a frame takes a deep copy first.
class VideoFrame final : public Frame<cv::Mat> {
 public:
  VideoFrame(cv::Mat frame, std::int64_t timestamp) : frame_(std::move(frame)), timestamp_(timestamp) {}

  // Frame
  const cv::Mat& frame() const override { return frame_; }
  std::int64_t timestamp() const override { return timestamp_; }

  // "VideoFrame[frame=Mat [ 720*1280*CV_8UC3 ], timestamp=42]".
  std::string toString() const;

  // Equal when the timestamps are equal and both hold the same pixels (the same view), not equal pixel values.
  friend bool operator==(const VideoFrame& a, const VideoFrame& b);

 private:
  cv::Mat frame_;
  std::int64_t timestamp_;
};

// Frames travel as shared pointers: every subscriber of a stream gets the same object, never a copy.
using VideoFramePtr = std::shared_ptr<const VideoFrame>;

inline VideoFramePtr makeVideoFrame(cv::Mat frame, std::int64_t timestamp) {
  return std::make_shared<const VideoFrame>(std::move(frame), timestamp);
}

// "Mat [ rows*cols*CV_8UC3 ]", the matrix part of the text forms of frames.
std::string matrixText(const cv::Mat& matrix);

}  // namespace tavo::input
