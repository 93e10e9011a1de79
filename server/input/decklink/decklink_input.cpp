/*
 * Opens a capture card when the stream is subscribed and turns the bridge's raw buffers into
 * pictures. Subscribing registers the teardown and then calls startCapture, which configures the
 * capture, places it in capture_ and starts it. From then on the bridge's callback passes each
 * buffer to emitFrame, which copies it through copyFrame and hands it to the sink. Failures of
 * starting or copying go to the sink as stream errors. Teardown, a bad frame and an outside caller
 * all end in close(), which takes capture_ out under the mutex.
 */
#include "input/decklink/decklink_input.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "input/input_errors.h"
#include "input/input_logger.h"

namespace tavo::input {

using Sink = runtime::SinkPtr<VideoFramePtr>;

DeckLinkInput::DeckLinkInput(std::int64_t persistentId, std::int32_t index, std::string modelName,
                             std::string displayName, std::shared_ptr<decklink::DeckLinkNative> native)
    : persistentId_(persistentId),
      index_(index),
      modelName_(std::move(modelName)),
      displayName_(std::move(displayName)),
      native_(std::move(native)) {}

std::string DeckLinkInput::toString() const {
  return "DeckLinkInput{persistentId=" + std::to_string(persistentId_) + ", index=" + std::to_string(index_) +
         ", modelName='" + modelName_ + "', displayName='" + displayName_ +
         "', frameWidth=" + std::to_string(getFrameWidth()) + ", frameHeight=" + std::to_string(getFrameHeight()) +
         "}";
}

cv::Mat DeckLinkInput::copyFrame(const std::uint8_t* data, std::int64_t size, std::int32_t width, std::int32_t height,
                                 std::int64_t rowBytes) {
  // Three bytes per BGR pixel, worked out in 64 bits so that a large width can't overflow.
  const std::int64_t rowLength = std::int64_t{width} * 3;
  if (width < 1 || height < 1 || rowLength > rowBytes) {
    throw std::invalid_argument("Invalid DeckLink frame layout: " + std::to_string(width) + "x" +
                                std::to_string(height) + ", rowBytes=" + std::to_string(rowBytes));
  }
  // The last row needs only its pixels, not a whole stride.
  const std::int64_t required = (std::int64_t{height} - 1) * rowBytes + rowLength;
  // For 64x36 with 208 bytes per row this needs 35 * 208 + 192 = 7472 bytes; a buffer of 7471 is
  // refused before anything is read.
  if (required > size || data == nullptr) {
    throw std::invalid_argument("DeckLink frame buffer too small: length=" + std::to_string(size) +
                                ", required=" + std::to_string(required));
  }
  if (std::int64_t{height} * rowLength > std::numeric_limits<std::int32_t>::max()) {
    throw std::overflow_error("DeckLink frame too large: " + std::to_string(width) + "x" + std::to_string(height));
  }
  cv::Mat picture(height, width, CV_8UC3);
  // Rows without padding form one block and are copied at once. Otherwise each row is copied
  // alone: at width 1920 and 5776 bytes per row, 5760 are taken and 16 skipped.
  if (rowBytes == rowLength) {
    std::memcpy(picture.data, data, static_cast<std::size_t>(height * rowLength));
  } else {
    for (std::int32_t y = 0; y < height; ++y) {
      std::memcpy(picture.ptr(y), data + y * rowBytes, static_cast<std::size_t>(rowLength));
    }
  }
  return picture;
}

runtime::Stream<VideoFramePtr> DeckLinkInput::createStream(core::Stopwatch& stopwatch,
                                                           const std::shared_ptr<runtime::ScheduledExecutor>&) {
  // The input keeps its shared stream, so a strong pointer in here would make the two hold each
  // other forever. The stopwatch is held by reference and must outlive the stream.
  std::weak_ptr<Input> weakSelf = weak_from_this();
  return runtime::Stream<VideoFramePtr>([weakSelf, &stopwatch](const Sink& sink) {
    auto self = std::static_pointer_cast<DeckLinkInput>(weakSelf.lock());
    if (!self) {
      sink->complete();
      return;
    }
    // Registered before the capture starts, so a subscription that ends during or after
    // startCapture still closes what was placed.
    sink->subscription()->addTeardown([weakSelf] {
      if (auto input = std::static_pointer_cast<DeckLinkInput>(weakSelf.lock())) input->closeQuietly();
    });
    self->startCapture(sink, stopwatch);
  });
}

void DeckLinkInput::startCapture(const Sink& sink, core::Stopwatch& stopwatch) {
  std::shared_ptr<decklink::DeckLinkCapture> capture;
  try {
    // Thrown inside the try, so a missing binding reaches the subscriber as a stream error like
    // other start failures.
    if (!native_) throw decklink::DeckLinkInitializationException("The DeckLink bridge binding is missing");
    std::weak_ptr<Input> weakSelf = weak_from_this();
    // The capture holds the sink until it is closed, which every end of the stream does.
    capture = decklink::DeckLinkCapture::forPersistentId(
        *native_,
        [weakSelf, sink, &stopwatch](const std::uint8_t* data, std::int64_t size, std::int32_t width,
                                     std::int32_t height, std::int64_t rowBytes) {
          if (auto self = std::static_pointer_cast<DeckLinkInput>(weakSelf.lock())) {
            self->emitFrame(sink, stopwatch, data, size, width, height, rowBytes);
          }
        },
        persistentId_);
    // A capture whose format or limit was refused is closed here, or every retry would leave a session
    // holding the card.
    try {
      capture->setOutputFormat(decklink::OutputFormat::BGR);
      capture->setFrameLimitFps(kFrameLimitFps);
    } catch (...) {
      // A failure to close is logged here, so that the rethrow below still carries the reason the
      // setup was refused.
      try {
        capture->close();
      } catch (const std::exception& e) {
        inputLogger().warn("Failed to close DeckLink input %s: %s", displayName_.c_str(), e.what());
      }
      capture.reset();
      throw;
    }
    bool placed = false;
    {
      // If another capture already sits in capture_, this one is not placed; it is closed below,
      // after the lock is released, because closing calls the bridge.
      std::lock_guard lock(captureMutex_);
      if (!capture_) {
        capture_ = capture;
        placed = true;
      }
    }
    if (!placed) {
      capture->close();
      sink->error(std::make_exception_ptr(std::logic_error("DeckLink input " + displayName_ + " is already open")));
      return;
    }
    // Started while it sits in capture_, so that a close from another thread takes it out first.
    capture->start();
  } catch (...) {
    // The reason goes with the failure, which its component shows and logs once however often it is retried.
    sink->error(std::make_exception_ptr(InputIOError("Could not start DeckLink input " + displayName_ + ": " +
                                                     decklink::rootMessage(std::current_exception()))));
  }
}

void DeckLinkInput::emitFrame(const Sink& sink, core::Stopwatch& stopwatch, const std::uint8_t* data,
                              std::int64_t size, std::int32_t width, std::int32_t height, std::int64_t rowBytes) {
  frameWidth_.store(width);
  frameHeight_.store(height);
  // Exceptions from the copy or the sink are turned into a stream error here instead of travelling
  // back into the bridge's callback.
  try {
    auto picture = copyFrame(data, size, width, height, rowBytes);
    sink->next(makeVideoFrame(std::move(picture), stopwatch.nanoTime()));
  } catch (...) {
    sink->error(std::current_exception());
    closeQuietly();
  }
}

void DeckLinkInput::close() {
  VideoInput::close();
  std::shared_ptr<decklink::DeckLinkCapture> capture;
  {
    std::lock_guard lock(captureMutex_);
    // Moving the pointer out under the lock gives the capture to one caller; a second or
    // concurrent close finds null and skips the bridge.
    capture = std::move(capture_);
  }
  if (capture) capture->close();
}

// For the teardown and the frame callback, where a failed close is logged rather than thrown.
void DeckLinkInput::closeQuietly() {
  try {
    close();
  } catch (const std::exception& e) {
    inputLogger().warn("Failed to close DeckLink input %s: %s", displayName_.c_str(), e.what());
  }
}

}  // namespace tavo::input
