#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "decklink/decklink_capture.h"
#include "input/video_input.h"

namespace tavo::input {

// A capture card as a frame source. Its stream opens a capture on the card's persistent id when subscribed,
// asks the bridge for BGR frames at no more than 30 per second and copies each frame, dropping row padding,
// into a new picture on the bridge's own thread. Any end of the stream closes the capture.
class DeckLinkInput final : public VideoInput {
 public:
  static constexpr double kFrameLimitFps = 30.0;

  DeckLinkInput(std::int64_t persistentId, std::int32_t index, std::string modelName, std::string displayName,
                std::shared_ptr<decklink::DeckLinkNative> native);

  std::int64_t getPersistentId() const { return persistentId_; }
  std::int32_t getIndex() const { return index_; }
  const std::string& getModelName() const { return modelName_; }
  const std::string& getDisplayName() const { return displayName_; }

  // One frame of the bridge as a picture: the layout checked, the rows copied without their padding.
  static cv::Mat copyFrame(const std::uint8_t* data, std::int64_t size, std::int32_t width, std::int32_t height,
                           std::int64_t rowBytes);

  // FrameSource: the size of the last delivered frame, -1 before the first.
  int getFrameWidth() const override { return frameWidth_.load(); }
  int getFrameHeight() const override { return frameHeight_.load(); }
  std::string getType() const override { return "decklink"; }
  std::string toString() const override;
  // Input: marks the input closed and closes its capture once; may run on the bridge's own thread.
  void close() override;

 protected:
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch& stopwatch,
                                              const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  void startCapture(const runtime::SinkPtr<VideoFramePtr>& sink, core::Stopwatch& stopwatch);
  void emitFrame(const runtime::SinkPtr<VideoFramePtr>& sink, core::Stopwatch& stopwatch, const std::uint8_t* data,
                 std::int64_t size, std::int32_t width, std::int32_t height, std::int64_t rowBytes);
  void closeQuietly();

  const std::int64_t persistentId_;
  const std::int32_t index_;
  const std::string modelName_;
  const std::string displayName_;
  const std::shared_ptr<decklink::DeckLinkNative> native_;
  std::mutex captureMutex_;  // guards the hand-over of capture_, never held while the bridge is called
  std::shared_ptr<decklink::DeckLinkCapture> capture_;
  std::atomic<int> frameWidth_{-1};
  std::atomic<int> frameHeight_{-1};
};

}  // namespace tavo::input
