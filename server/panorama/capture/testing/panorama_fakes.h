#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "devices/testing/fake_component.h"
#include "devices/video_input_component.h"
#include "input/video_frame.h"
#include "panorama/capture/panorama_compositor.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/stream.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::panorama::testing {

// Polls `condition` until it holds or `limit` has passed; answers whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The recording camera, made to arrive: every move puts the state where `reach` says the target leads (clamped
// to +-panLimit and +-tiltLimit by default) and completes, unless `holdMove` keeps that move pending.
class ArrivingCamera final : public ptz::testing::RecordingPTZController {
 public:
  // The state's clock and timer come from `scheduler`, which outlives the camera.
  explicit ArrivingCamera(runtime::VirtualTimeScheduler& scheduler)
      : RecordingPTZController(std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler)) {}

  ptz::testing::SettablePTZState& state() { return static_cast<ptz::testing::SettablePTZState&>(*getState()); }

  double panLimit = 10.0;
  double tiltLimit = 10.0;
  std::function<std::optional<geometry::PTZPosition>(const geometry::PTZPosition&)> reach;
  // By the index of the move (0 = the first); a held move stays pending.
  std::function<bool(int)> holdMove;
  std::function<std::exception_ptr(int)> failMove;
  // Runs after a move was recorded, before it completes.
  std::function<void(int)> onMove;

  int moveCount() const { return static_cast<int>(moves().size()); }
  geometry::PTZPosition lastTarget() const {
    auto last = moves().back();
    return {last.pan, last.tilt, last.fov};
  }

  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override {
    auto move = RecordingPTZController::moveToPosition(pan, tilt, fov, speed);
    int index = moveCount() - 1;
    geometry::PTZPosition target(pan, tilt, fov);
    state().setPosition(reach ? reach(target)
                              : std::optional(geometry::PTZPosition(std::clamp(pan, -panLimit, panLimit),
                                                                    std::clamp(tilt, -tiltLimit, tiltLimit), fov)));
    if (onMove) onMove(index);
    if (failMove) {
      if (auto error = failMove(index)) return runtime::makeFailedFuture<void>(error);
    }
    if (!holdMove || !holdMove(index)) completeMove();
    return move;
  }
};

// A video input component whose stream hands each new subscriber one frame at once, as `deliver` says.
class InstantVideoInput final : public devices::testing::FakeComponent, public devices::VideoInputComponent {
 public:
  enum class Delivery { FRAME, EMPTY_FRAME, NOTHING, END };

  using FakeComponent::FakeComponent;

  std::atomic<Delivery> delivery{Delivery::FRAME};
  std::atomic<int> subscriptions{0};
  std::atomic<int> cancelled{0};
  cv::Mat picture = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(40, 90, 160));

  std::shared_ptr<input::FrameSource> getInput() override { return nullptr; }
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override {
    auto* self = const_cast<InstantVideoInput*>(this);
    return runtime::Stream<input::VideoFramePtr>([self](const runtime::SinkPtr<input::VideoFramePtr>& sink) {
      int count = ++self->subscriptions;
      sink->subscription()->addTeardown([self] { ++self->cancelled; });
      switch (self->delivery.load()) {
        case Delivery::FRAME:
          sink->next(input::makeVideoFrame(self->picture, 1000 + count));
          break;
        case Delivery::EMPTY_FRAME:
          sink->next(input::makeVideoFrame(cv::Mat(), 1000 + count));
          break;
        case Delivery::END:
          sink->complete();
          break;
        case Delivery::NOTHING: {
          std::lock_guard lock(self->mutex_);
          self->silent_.push_back(sink);  // kept open until the subscriber lets go
          break;
        }
      }
    });
  }
  input::PTZSourceModifier& getPtzSourceModifier() override { throw std::logic_error("not faked"); }
  devices::MJPEGStreamer& getMjpegStreamer() override { throw std::logic_error("not faked"); }

 private:
  std::mutex mutex_;
  std::vector<runtime::SinkPtr<input::VideoFramePtr>> silent_;
};

// A compositor the test steers: it reports `reports`, may wait at a gate, and answers `result`.
class ScriptedCompositor final : public PanoramaCompositor {
 public:
  std::vector<double> reports{50.0};
  std::optional<PanoramaStitchResult> result;
  std::atomic<int> compositions{0};

  // While closed, compose waits (after its reports) until open() is called.
  void closeGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    cv_.notify_all();
  }
  bool waiting() const { return waiting_.load(); }

  PanoramaStitchResult compose(const PanoramaCaptureResult& capture,
                               PanoramaStitchProgressListener& listener) override {
    ++compositions;
    for (double report : reports) {
      listener.progress(report, PanoramaStitchStage::COMPOSING_PANORAMA, "Composing " + std::to_string(report));
    }
    {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      cv_.wait(lock, [this] { return gateOpen_; });
      waiting_ = false;
    }
    if (result) return *result;
    return PanoramaStitchSuccess(
        JpegBytes{0xFF, 0xD8, static_cast<std::uint8_t>(capture.capturedFrames.size()), 0xFF, 0xD9});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool gateOpen_ = true;
  std::atomic<bool> waiting_{false};
};

}  // namespace tavo::panorama::testing
