#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "input/video_input.h"
#include "ndi/ndi_runtime.h"

namespace tavo::input {

// Frame data that cannot be turned into a picture.
class NDIException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One NDI source by its full name. Its stream finds the source, opens a receiver and runs a blocking receive
// loop on the subscribing thread: each video frame becomes a BGR picture (at most one per 31.25 ms of the
// source's timestamps); a quiet source has its last picture emitted again after every 100 ms without a frame.
// After 2 s without video, or when the bandwidth setting changes, the stream completes so that the component
// opens a fresh receiver. Serves one receive run.
class NDIInput final : public VideoInput {
 public:
  static constexpr std::chrono::milliseconds kCaptureTimeout{100};
  static constexpr std::chrono::milliseconds kFindTimeout{2000};
  static constexpr std::int64_t kImageDataTimeoutNanos = 2'000'000'000;
  // 31.25 ms in the NDI unit of 100 ns.
  static constexpr std::int64_t kMinTimestampStep = 312'500;
  static constexpr std::int64_t kReemitMessageIntervalNanos = 5'000'000'000;

  NDIInput(std::optional<std::string> sourceName, std::shared_ptr<ndi::NdiRuntime> runtime);

  const std::optional<std::string>& getSourceName() const { return sourceName_; }
  // Read by the loop at every pass: a running receiver made with the other value ends its run.
  void setHighBandwidth(bool highBandwidth) { highBandwidth_.store(highBandwidth); }
  bool isHighBandwidth() const { return highBandwidth_.load(); }

  // Captures into the slots (video too when asked) for at most 100 ms. A frame type this server does not know
  // is logged and answered as ERROR.
  static ndi::FrameType receiveFrame(ndi::CapturedSlots& slots, bool video);
  // A new three-channel BGR picture of the four-channel frame, exactly xres wide when its stride is wider.
  static cv::Mat convertFrameToMat(const ndi::NdiVideoFrame& frame);
  static bool imageDataTimedOut(std::int64_t lastImageNanos, std::int64_t nowNanos) {
    return nowNanos - lastImageNanos >= kImageDataTimeoutNanos;
  }

  // FrameSource: the size of the last converted frame, -1 before the first.
  int getFrameWidth() const override { return frameWidth_.load(); }
  int getFrameHeight() const override { return frameHeight_.load(); }
  std::string getType() const override { return "ndi"; }
  // Input: "NDIInput{sourceName='CAM', frameWidth=1920, frameHeight=1080, lastReemitMessage=0, highBandwidth=false}".
  std::string toString() const override;

 protected:
  // The receive loop runs on the thread that subscribes and blocks it for the whole run; `executor` is unused.
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch& stopwatch,
                                              const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  void connectAndEmitFrames(const runtime::SinkPtr<VideoFramePtr>& sink, core::Stopwatch& stopwatch);
  std::optional<ndi::NdiSource> findSource(ndi::NdiFinder& finder) const;
  void receive(const ndi::NdiSource& source, const runtime::SinkPtr<VideoFramePtr>& sink, core::Stopwatch& stopwatch);
  cv::Mat emitNew(const ndi::NdiVideoFrame& frame, const runtime::SinkPtr<VideoFramePtr>& sink,
                  core::Stopwatch& stopwatch);
  // `pass`: the number of quiet passes of this run before this one.
  void reemit(const cv::Mat& previous, const runtime::SinkPtr<VideoFramePtr>& sink, core::Stopwatch& stopwatch,
              int pass);
  std::string displayName() const { return sourceName_.value_or("null"); }

  const std::optional<std::string> sourceName_;
  const std::shared_ptr<ndi::NdiRuntime> runtime_;
  std::atomic<bool> highBandwidth_{false};
  std::atomic<int> frameWidth_{-1};
  std::atomic<int> frameHeight_{-1};
  std::atomic<std::int64_t> lastReemitMessage_{0};
};

}  // namespace tavo::input
