/*
 * Turns one NDI source into a stream of BGR frames, working on the subscriber's own thread.
 * Subscribing starts a finder search by name, then a receive loop that captures, converts and
 * emits until the input is closed, the subscriber leaves, the thread is interrupted, the bandwidth
 * setting changes or video stays away for 2 s. Those ends of the loop complete the stream, while
 * exceptions become its error. The last picture is local to the loop; size, bandwidth and message
 * time are atomics, readable from other threads during a run.
 */
#include "input/ndi/ndi_input.h"

#include <opencv2/imgproc.hpp>

#include "core/interruption.h"
#include "core/java_text.h"
#include "input/input_errors.h"
#include "input/input_logger.h"

namespace tavo::input {
namespace {

using Sink = runtime::SinkPtr<VideoFramePtr>;
using ndi::FrameType;

bool knownFrameType(int kind) {
  switch (static_cast<FrameType>(kind)) {
    case FrameType::NONE:
    case FrameType::VIDEO:
    case FrameType::AUDIO:
    case FrameType::METADATA:
    case FrameType::ERROR:
    case FrameType::STATUS_CHANGE:
      return true;
  }
  return false;
}

}  // namespace

// A missing name is accepted and shown as null, but it equals no source name, so such an input
// finds nothing.
NDIInput::NDIInput(std::optional<std::string> sourceName, std::shared_ptr<ndi::NdiRuntime> runtime)
    : sourceName_(std::move(sourceName)), runtime_(std::move(runtime)) {
  if (!runtime_) throw std::invalid_argument("An NDI input needs the NDI runtime");
}

std::string NDIInput::toString() const {
  return "NDIInput{sourceName='" + displayName() + "', frameWidth=" + std::to_string(getFrameWidth()) +
         ", frameHeight=" + std::to_string(getFrameHeight()) +
         ", lastReemitMessage=" + std::to_string(lastReemitMessage_.load()) +
         ", highBandwidth=" + (isHighBandwidth() ? "true" : "false") + "}";
}

// An unknown kind becomes ERROR because the receive loop passes over it: an odd frame costs a
// warning, not the run.
ndi::FrameType NDIInput::receiveFrame(ndi::CapturedSlots& slots, bool video) {
  int kind = slots.capture(video, true, kCaptureTimeout);
  if (knownFrameType(kind)) return static_cast<FrameType>(kind);
  inputLogger().warn("Could not receive frame: unknown NDI frame type %d", kind);
  return FrameType::ERROR;
}

// Width comes from the stride because rows may carry padding: 7744 bytes are 1936 pixels, cut to
// an xres of 1920. A stride of 1 to 3 bytes gives width 0 and is refused.
cv::Mat NDIInput::convertFrameToMat(const ndi::NdiVideoFrame& frame) {
  if (frame.data == nullptr || frame.xres < 1 || frame.yres < 1 || frame.lineStride < 0) {
    throw NDIException("Received a video frame without pixel data (" + std::to_string(frame.xres) + "x" +
                       std::to_string(frame.yres) + ", lineStride=" + std::to_string(frame.lineStride) + ")");
  }
  // A stride of 0 means packed rows.
  std::int64_t stride = frame.lineStride == 0 ? std::int64_t{4} * frame.xres : frame.lineStride;
  std::int64_t width = stride / 4;
  std::int64_t height = frame.yres;
  std::int64_t size = stride * height;
  if (width * height * 4 > size || width < 1) {
    throw NDIException("Received data too small (limit: " + std::to_string(size) +
                       ", resolution: " + std::to_string(width) + ", " + std::to_string(height) + ")");
  }
  if (width > frame.xres) width = frame.xres;
  // The view borrows the frame's memory and is only read, hence the const_cast. cvtColor writes
  // into memory of its own, so the result outlives the frame.
  cv::Mat view(static_cast<int>(height), static_cast<int>(width), CV_8UC4, const_cast<std::uint8_t*>(frame.data),
               static_cast<std::size_t>(stride));
  cv::Mat image;
  cv::cvtColor(view, image, cv::COLOR_BGRA2BGR);
  return image;
}

runtime::Stream<VideoFramePtr> NDIInput::createStream(core::Stopwatch& stopwatch,
                                                      const std::shared_ptr<runtime::ScheduledExecutor>&) {
  // A weak reference keeps the stream from holding the input alive; the lock then holds it for the
  // run. The stopwatch is captured by reference and must outlive the stream.
  std::weak_ptr<Input> weakSelf = weak_from_this();
  return runtime::Stream<VideoFramePtr>([weakSelf, &stopwatch](const Sink& sink) {
    auto self = std::static_pointer_cast<NDIInput>(weakSelf.lock());
    if (!self) {
      sink->complete();
      return;
    }
    self->connectAndEmitFrames(sink, stopwatch);
  });
}

void NDIInput::connectAndEmitFrames(const Sink& sink, core::Stopwatch& stopwatch) {
  inputLogger().write(routineLevel(), "Starting NDI source %s on %s", displayName(), core::currentThreadName());
  // Declared outside the try so that the finder lives through the whole receive run and is
  // released after success and failure alike.
  std::unique_ptr<ndi::NdiFinder> finder;
  try {
    finder = runtime_->createFinder();
    if (!finder) throw InputIOError("Could not create NDI finder");
    auto source = findSource(*finder);
    if (!source) throw InputIOError("Could not find NDI source " + displayName());
    receive(*source, sink, stopwatch);
  } catch (...) {
    sink->error(std::current_exception());
  }
  finder.reset();
}

std::optional<ndi::NdiSource> NDIInput::findSource(ndi::NdiFinder& finder) const {
  // A true result means the list changed, so the name is looked up after each change, and the
  // first 2 s wait without one ends the search.
  while (finder.waitForSources(kFindTimeout)) {
    for (auto& source : finder.currentSources()) {
      if (source.name == sourceName_) return source;
    }
    if (isClosed() || core::isInterrupted()) break;
  }
  return std::nullopt;
}

void NDIInput::receive(const ndi::NdiSource& source, const Sink& sink, core::Stopwatch& stopwatch) {
  // Read once: the loop compares the live setting with this copy, which is the one the receiver
  // was made with.
  const bool high = highBandwidth_.load();
  const auto bandwidth = high ? ndi::Bandwidth::HIGHEST : ndi::Bandwidth::LOWEST;
  inputLogger().write(routineLevel(), "Starting receiver with bandwidth %d", static_cast<int>(bandwidth));
  auto receiver = runtime_->createReceiver(source, {ndi::ColorFormat::BGRX_BGRA, bandwidth, true});
  if (!receiver) throw InputIOError("Could not create NDI receiver for " + displayName());
  {
    // The slots are built on the receiver, so the block ends them before the receiver is released.
    ndi::CapturedSlots slots(*receiver);
    inputLogger().write(routineLevel(), "Loop");
    // Counting from the loop's start makes a source that never sends video time out too.
    std::int64_t lastImage = stopwatch.nanoTime();
    std::int64_t lastEmittedTimestamp = 0;
    cv::Mat previous;
    int quietPasses = 0;
    while (!isClosed() && sink->isActive() && !core::isInterrupted() && highBandwidth_.load() == high) {
      auto kind = receiveFrame(slots, true);
      auto now = stopwatch.nanoTime();
      // Checked before the frame is used: at 100 ms a pass, the 20th quiet pass reaches 2 s and
      // ends the run without a re-emit.
      if (imageDataTimedOut(lastImage, now)) {
        inputLogger().write(routineLevel(spdlog::level::warn),
                            "NDI source %s received no image data for PT2S; recreating receiver", displayName());
        break;
      }
      switch (kind) {
        case FrameType::NONE:
          reemit(previous, sink, stopwatch, quietPasses++);
          break;
        case FrameType::VIDEO: {
          auto t = stopwatch.nanoTime();
          const auto& frame = receiver->video();
          auto timestamp = static_cast<std::int64_t>(static_cast<std::int32_t>(frame.timestamp & 0xFFFFFFFF));
          auto step = timestamp - lastEmittedTimestamp;
          // At 60 frames a second a step is about 166,667 units, so every second frame passes with
          // 333,333; at 30 a second all pass. Equal or backward timestamps are let through, which
          // also covers the wrap of the 32-bit value.
          if (!(step > 0 && step < kMinTimestampStep)) {
            previous = emitNew(frame, sink, stopwatch);
            lastEmittedTimestamp = timestamp;
          }
          // Set for skipped frames too, since they show that video still arrives.
          lastImage = t;
          break;
        }
        case FrameType::METADATA:
          inputLogger().write(routineLevel(), "Metadata received: %s", receiver->metadata());
          break;
        case FrameType::STATUS_CHANGE:
          inputLogger().write(routineLevel(), "Status change received: %s", receiver->webControl().value_or("null"));
          break;
        case FrameType::AUDIO:
        case FrameType::ERROR:
          break;
      }
    }
    inputLogger().write(routineLevel(), "Stopping NDI source %s", displayName());
    auto performance = receiver->performance();
    inputLogger().write(routineLevel(), "Dropped Video: %lld/%lld", static_cast<long long>(performance.dropped.video),
                        static_cast<long long>(performance.total.video));
    inputLogger().write(routineLevel(), "Dropped Audio: %lld/%lld", static_cast<long long>(performance.dropped.audio),
                        static_cast<long long>(performance.total.audio));
  }
  // Released before completion is announced, so whoever reacts to it finds this receiver already
  // gone.
  receiver.reset();
  sink->complete();
}

cv::Mat NDIInput::emitNew(const ndi::NdiVideoFrame& frame, const Sink& sink, core::Stopwatch& stopwatch) {
  if (inputLogger().isEnabled(spdlog::level::debug)) {
    inputLogger().debug(
        "Video data received (%dx%d, %d/%d), cc=%s, aspect ratio=%s, lineStride=%d, formatType=%s, timecode=%lld, "
        "timestamp=%d, dataPosition=0, dataLimit=%lld",
        frame.xres, frame.yres, frame.frameRateN, frame.frameRateD, ndi::fourCcName(frame.fourCc).c_str(),
        core::formatFloat(frame.pictureAspectRatio).c_str(), frame.lineStride,
        ndi::frameFormatName(frame.frameFormatType).c_str(), static_cast<long long>(frame.timecode),
        static_cast<std::int32_t>(frame.timestamp & 0xFFFFFFFF),
        static_cast<long long>(std::int64_t{frame.lineStride} * frame.yres));
  }
  frameHeight_.store(frame.yres);
  cv::Mat image = convertFrameToMat(frame);
  frameWidth_.store(image.cols);
  // The loop keeps `image` to emit again while the source is quiet, so every frame gets pixels of its own.
  sink->next(makeVideoFrame(image.clone(), stopwatch.nanoTime()));
  return image;
}

void NDIInput::reemit(const cv::Mat& previous, const Sink& sink, core::Stopwatch& stopwatch, int pass) {
  // The time of the last message belongs to the input and starts at 0, so quiet passes speak at
  // most once in 5 s, and not before the stopwatch has passed 5 s.
  bool talk = stopwatch.nanoTime() - lastReemitMessage_.load() > kReemitMessageIntervalNanos;
  if (talk) {
    lastReemitMessage_.store(stopwatch.nanoTime());
    inputLogger().write(routineLevel(), "NDI source %s received no data in 100 ms", displayName());
  }
  if (previous.empty()) {
    // Said once a run: a source that sends nothing would say it ten times a second.
    inputLogger().write(pass == 0 ? routineLevel(spdlog::level::warn) : spdlog::level::debug,
                        "There is no previous frame to emit again");
    return;
  }
  if (talk) inputLogger().write(routineLevel(), "Emitting previous frame again");
  // The current time is used, so timestamps move on while the picture stands still.
  sink->next(makeVideoFrame(previous.clone(), stopwatch.nanoTime()));
}

}  // namespace tavo::input
