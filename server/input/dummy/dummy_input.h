#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "input/video_input.h"

namespace tavo::input {

// A source without hardware: black 1280 x 720 frames, one every 33 ms, for as long as it is open. Lets a device
// run its whole chain (preview, detectors, directors) without a camera. Connected from a DummyInputDescriptor.
class DummyInput final : public VideoInput {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;
  static constexpr std::chrono::milliseconds kFrameDelay{33};

  explicit DummyInput(std::optional<std::string> name) : name_(std::move(name)) {}

  const std::optional<std::string>& getName() const { return name_; }
  // A new black frame stamped with the clock's time now.
  static VideoFramePtr supplyVideoFrame(core::Stopwatch& stopwatch);

  // FrameSource
  int getFrameWidth() const override { return kWidth; }
  int getFrameHeight() const override { return kHeight; }
  std::string getType() const override { return "dummy"; }
  // Input
  std::string toString() const override;

 protected:
  // Makes a frame, hands it on 33 ms later on `executor`, and starts the next; the first frame that is due
  // after the input closed is dropped and the stream completes.
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch& stopwatch,
                                              const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  const std::optional<std::string> name_;
};

}  // namespace tavo::input
