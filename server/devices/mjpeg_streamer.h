#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "input/video_frame.h"
#include "runtime/executor.h"
#include "runtime/stream.h"

namespace tavo::devices {

// One part of a multipart MJPEG stream as MotionImageWriter::write() makes it, shared by every viewer.
using MjpegPart = std::shared_ptr<const std::string>;

// Turns the video stream of one input component into one shared stream of MJPEG parts for the browsers that
// watch the device's video feed: each frame is encoded once, on the general worker pool, for all viewers.
// Frames that wait are replaced by newer ones, frames already older than 100 ms are not sent, and a slow
// viewer loses parts without holding back the others. Owned by its input component.
class MJPEGStreamer {
 public:
  static constexpr std::int64_t kMaxFrameAgeNanos = 100'000'000;

  // `workers` runs the encoding and the hand-out to each viewer; `timer` serves the shared subscription.
  MJPEGStreamer(core::Stopwatch& stopwatch, runtime::Stream<input::VideoFramePtr> videoStream,
                runtime::Executor& workers, runtime::ScheduledExecutor& timer);
  ~MJPEGStreamer();
  MJPEGStreamer(const MJPEGStreamer&) = delete;
  MJPEGStreamer& operator=(const MJPEGStreamer&) = delete;

  // The caller's own view of the one shared stream of parts; the first caller builds it, and it is built
  // anew after the last viewer has left or it failed.
  runtime::Stream<MjpegPart> getMjpegStream();

  // Whether a shared stream is held now.
  bool hasSharedStream() const;
  // How many frames were encoded since construction.
  std::uint64_t encodedFrames() const { return core_->encoded.load(); }

 private:
  // What the pipelines reach after the streamer may have gone.
  struct Core {
    std::mutex mutex;
    std::optional<runtime::Stream<MjpegPart>> sharedStream;
    std::uint64_t pipeline = 0;  // which pipeline sharedStream is
    std::atomic<std::uint64_t> encoded{0};
    core::Logger logger{"tavo.devices.mjpeg"};
  };

  runtime::Stream<MjpegPart> buildPipeline(std::uint64_t pipeline);

  core::Stopwatch& stopwatch_;
  runtime::Stream<input::VideoFramePtr> videoStream_;
  runtime::Executor& workers_;
  runtime::ScheduledExecutor& timer_;
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace tavo::devices
