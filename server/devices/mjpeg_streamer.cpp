#include "devices/mjpeg_streamer.h"

#include "devices/motion_image_writer.h"

namespace tavo::devices {

MJPEGStreamer::MJPEGStreamer(core::Stopwatch& stopwatch, runtime::Stream<input::VideoFramePtr> videoStream,
                             runtime::Executor& workers, runtime::ScheduledExecutor& timer)
    : stopwatch_(stopwatch), videoStream_(std::move(videoStream)), workers_(workers), timer_(timer) {}

MJPEGStreamer::~MJPEGStreamer() = default;

bool MJPEGStreamer::hasSharedStream() const {
  std::lock_guard lock(core_->mutex);
  return core_->sharedStream.has_value();
}

runtime::Stream<MjpegPart> MJPEGStreamer::getMjpegStream() {
  runtime::Stream<MjpegPart> shared;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->sharedStream) {
      core_->sharedStream = buildPipeline(++core_->pipeline);
    }
    shared = *core_->sharedStream;
  }
  // The caller's own buffer: a viewer that is still busy with a part gets only the newest one after it.
  return shared.deliver(runtime::Delivery::keepLatest(&workers_));
}

runtime::Stream<MjpegPart> MJPEGStreamer::buildPipeline(std::uint64_t pipeline) {
  auto& stopwatch = stopwatch_;
  std::weak_ptr<Core> weakCore = core_;
  auto encoded =
      videoStream_
          // Never encode on the input's thread, and let a newer frame replace one that waits for the encoder.
          .deliver(runtime::Delivery::keepLatest(&workers_))
          .filter([&stopwatch](const input::VideoFramePtr& frame) {
            return stopwatch.nanoTime() - frame->timestamp() <= kMaxFrameAgeNanos;
          })
          .map([weakCore](const input::VideoFramePtr& frame) -> MjpegPart {
            auto part = std::make_shared<const std::string>(MotionImageWriter(frame->frame(), true).write());
            if (auto core = weakCore.lock()) core->encoded.fetch_add(1);
            return part;
          });
  // When the last viewer has left, or encoding failed, the pipeline is forgotten so that the next viewer
  // starts a fresh one.
  runtime::Stream<MjpegPart> forgetting([encoded, weakCore, pipeline](const runtime::SinkPtr<MjpegPart>& sink) {
    std::weak_ptr<runtime::SubscriptionState> weakState = sink->subscription();
    sink->subscription()->addTeardown([weakCore, weakState, pipeline] {
      auto core = weakCore.lock();
      if (!core) return;
      auto state = weakState.lock();
      if (state && state->isCancelled()) core->logger.info("MJPEG stream cancelled.");
      std::lock_guard lock(core->mutex);
      if (core->pipeline == pipeline) core->sharedStream.reset();
    });
    encoded.subscribeSink(sink);
  });
  return forgetting.share(timer_, std::chrono::nanoseconds::zero());
}

}  // namespace tavo::devices
