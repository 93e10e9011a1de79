#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/video_input.h"
#include "input/webcam/camera_capture.h"

namespace tavo::input {

// A camera attached to this machine, by its index, captured at the requested size and rate. Opens the camera
// when its stream is built and releases it when the stream ends in any way, or when the open fails. Emits at
// most 32 frames per second. Connected from a WebcamInputDescriptor.
class WebcamInput final : public VideoInput {
 public:
  static constexpr std::chrono::nanoseconds kMinFrameInterval{31'250'000};
  static constexpr int kReadTries = 10;
  static constexpr std::chrono::milliseconds kRetryPause{10};

  WebcamInput(int port, int frameWidth, int frameHeight, int fps, std::shared_ptr<CameraBackend> backend);

  int getPort() const { return port_; }
  int getFps() const { return fps_; }
  // The backend that opened the camera; none until the stream was built.
  std::optional<std::string> getBackendName() const;
  // Open-time properties: width (3), frameWidth, height (4), frameHeight, rate (5), fps.
  std::vector<int> getProps() const;

  // FrameSource: the requested size, not what the camera delivers.
  int getFrameWidth() const override { return frameWidth_; }
  int getFrameHeight() const override { return frameHeight_; }
  std::string getType() const override { return "webcam"; }
  // Input: "WebcamSource{port=0, frameWidth=1280, frameHeight=720, fps=30}".
  std::string toString() const override;

 protected:
  // Opens the camera here, on the calling thread (InputIOError when it does not open); the reads then run one
  // per task on `executor`.
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch& stopwatch,
                                              const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  std::unique_ptr<CameraCapture> openCapture();

  const int port_;
  const int frameWidth_;
  const int frameHeight_;
  const int fps_;
  const std::shared_ptr<CameraBackend> backend_;
  mutable std::mutex mutex_;
  std::optional<std::string> backendName_;
};

}  // namespace tavo::input
