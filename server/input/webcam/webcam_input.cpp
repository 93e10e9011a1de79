/*
 * Opens a camera, reads frames from it one executor task at a time and pushes them into a stream.
 * Building the stream opens the capture and puts it in a session; subscribing registers the
 * teardown and queues the first read, and each read queues the next after handing on its frame.
 * The session is shared by those tasks, and its lock keeps a read and a release apart. The tasks
 * hold the input weakly, so a running stream does not keep it alive, and a destroyed input counts
 * as closed.
 */
#include "input/webcam/webcam_input.h"

#include <atomic>
#include <limits>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "core/interruption.h"
#include "core/logging.h"
#include "input/input_errors.h"
#include "input/input_logger.h"
#include "input/source_tasks.h"

namespace tavo::input {

namespace {

using Sink = runtime::SinkPtr<VideoFramePtr>;

// The open camera of one stream. Reads and the release hold its lock, so a release from another thread waits
// for a read under way. Releases the camera at the latest when it is destroyed (a stream built and never run).
class CaptureSession {
 public:
  // `input` says at which level the routine lines go (quiet while its component retries it).
  CaptureSession(std::unique_ptr<CameraCapture> capture, int port, core::Stopwatch& stopwatch,
                 std::weak_ptr<WebcamInput> input)
      : capture_(std::move(capture)), port_(port), stopwatch_(stopwatch), input_(std::move(input)) {}
  ~CaptureSession() { release(false); }

  int port() const { return port_; }

  // Returns the next frame that is due, or throws after kReadTries reads. Failed reads and frames
  // that come too early both use up a try. With frames every 16.7 ms and one emitted at 0, the
  // frame at 16.7 ms is under the 31.25 ms interval and is skipped, and the one at 33.3 ms is
  // emitted.
  VideoFramePtr readFrame() {
    cv::Mat image;
    for (int tries = 0; tries < WebcamInput::kReadTries;) {
      bool grabbed = false;
      {
        // Held for one grab and not for the whole loop, so a release can get in between tries.
        // After that capture_ is null and the remaining tries count as failed reads.
        std::lock_guard lock(mutex_);
        grabbed = capture_ && capture_->read(image);
      }
      ++tries;
      if (!grabbed || image.empty()) {
        inputLogger().write(routineLevel(), "Read failed, retrying (try #%d)", tries);
        pause();
        continue;
      }
      auto now = stopwatch_.nanoTime();
      auto last = lastFrameTime_.load();
      // The sentinel is tested first because subtracting the smallest 64-bit value from a
      // non-negative time would overflow.
      if (last == kNoFrameYet || now - last >= WebcamInput::kMinFrameInterval.count()) {
        lastFrameTime_.store(now);
        return makeVideoFrame(std::move(image), now);
      }
      // Too soon after the last emitted frame: read over it.
    }
    throw InputReadError("Failed to read frame from webcam " + std::to_string(port_));
  }

  // Can be called repeatedly: the first call drops the capture and later ones return early, so the
  // destructor does nothing after a teardown.
  void release(bool log) {
    std::lock_guard lock(mutex_);
    if (!capture_) return;
    if (log) inputLogger().write(routineLevel(), "Stopping webcam %d", port_);
    capture_->release();
    capture_.reset();
  }

 private:
  static constexpr std::int64_t kNoFrameYet = std::numeric_limits<std::int64_t>::min();

  // Falls back to info once the input is gone, since the session may outlive it.
  spdlog::level::level_enum routineLevel() const {
    auto input = input_.lock();
    return input ? input->routineLevel() : spdlog::level::info;
  }

  void pause() {
    try {
      stopwatch_.sleep(WebcamInput::kRetryPause);
    } catch (const core::InterruptedError&) {
      // The stop stays requested on this thread; the remaining tries go on without pauses.
    }
  }

  std::mutex mutex_;
  std::unique_ptr<CameraCapture> capture_;
  const int port_;
  // Held by reference, so the stopwatch must outlive the session.
  core::Stopwatch& stopwatch_;
  const std::weak_ptr<WebcamInput> input_;
  std::atomic<std::int64_t> lastFrameTime_{kNoFrameYet};
};

struct Reading {
  std::weak_ptr<Input> input;
  std::shared_ptr<CaptureSession> session;
  std::shared_ptr<runtime::ScheduledExecutor> executor;
};

bool inputOpen(const Reading& reading) {
  auto input = reading.input.lock();
  return input && !input->isClosed();
}

// One step of the read chain. It ends without queuing another when the sink is inactive, the input
// is closed or the read throws. An input found closed before the read gives an error, whereas one
// closed during it completes the stream.
void readNext(const std::shared_ptr<const Reading>& reading, const Sink& sink) {
  if (!sink->isActive()) return;
  auto port = std::to_string(reading->session->port());
  if (!inputOpen(*reading)) {
    sink->error(std::make_exception_ptr(std::runtime_error("Webcam " + port + " is closed")));
    return;
  }
  VideoFramePtr frame;
  try {
    frame = reading->session->readFrame();
  } catch (...) {
    sink->error(std::current_exception());
    return;
  }
  // Asked again because a read can take several tries and pauses, in which time the input may have
  // been closed. The frame just read is then dropped.
  if (!inputOpen(*reading)) {
    sink->complete();
    return;
  }
  sink->next(frame);
  executeOrElse(
      *reading->executor, [reading, sink] { readNext(reading, sink); },
      [sink] { sink->error(std::make_exception_ptr(InputIOError("The input executor stopped"))); });
}

}  // namespace

WebcamInput::WebcamInput(int port, int frameWidth, int frameHeight, int fps, std::shared_ptr<CameraBackend> backend)
    : port_(port), frameWidth_(frameWidth), frameHeight_(frameHeight), fps_(fps), backend_(std::move(backend)) {
  if (!backend_) throw std::invalid_argument("A webcam input needs a camera backend");
}

std::optional<std::string> WebcamInput::getBackendName() const {
  // The name is written by openCapture(), possibly on another thread than the one asking.
  std::lock_guard lock(mutex_);
  return backendName_;
}

std::vector<int> WebcamInput::getProps() const {
  return {cv::CAP_PROP_FRAME_WIDTH, frameWidth_, cv::CAP_PROP_FRAME_HEIGHT, frameHeight_, cv::CAP_PROP_FPS, fps_};
}

std::string WebcamInput::toString() const {
  return "WebcamSource{port=" + std::to_string(port_) + ", frameWidth=" + std::to_string(frameWidth_) +
         ", frameHeight=" + std::to_string(frameHeight_) + ", fps=" + std::to_string(fps_) + "}";
}

std::unique_ptr<CameraCapture> WebcamInput::openCapture() {
  auto capture = backend_->createCapture();
  // Logs the cause, releases the capture and returns the error for the caller to throw. A release
  // that fails with a standard exception is only logged, so it does not hide the failed open.
  auto fail = [&](const std::string& detail) -> InputIOError {
    inputLogger().write(routineLevel(spdlog::level::warn), "Webcam %d did not open: %s", port_, detail);
    try {
      capture->release();
    } catch (const std::exception& e) {
      inputLogger().warn("Releasing webcam %d failed: %s", port_, e.what());
    }
    return InputIOError("Could not open webcam " + std::to_string(port_));
  };
  std::string name;
  try {
    if (!capture->open(port_, cv::CAP_ANY, getProps()) || !capture->isOpened()) throw fail("no camera at this index");
    // A backend that cannot name itself makes the open fail here, unlike in discovery, where the
    // entry merely lacks the name.
    name = capture->getBackendName();
  } catch (const InputIOError&) {
    // Already logged and released by fail, so it passes on unchanged.
    throw;
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
  std::lock_guard lock(mutex_);
  // Stored only after a complete success; a later open that fails leaves the previous name in
  // place.
  backendName_ = std::move(name);
  return capture;
}

runtime::Stream<VideoFramePtr> WebcamInput::createStream(core::Stopwatch& stopwatch,
                                                         const std::shared_ptr<runtime::ScheduledExecutor>& executor) {
  // If the open throws, no session or stream exists yet. shared_from_this() requires that the
  // input is owned by a shared_ptr, as connect() provides.
  auto session = std::make_shared<CaptureSession>(openCapture(), port_, stopwatch,
                                                  std::static_pointer_cast<WebcamInput>(shared_from_this()));
  auto reading = std::make_shared<const Reading>(Reading{weak_from_this(), session, executor});
  return runtime::Stream<VideoFramePtr>([reading](const Sink& sink) {
    std::weak_ptr<CaptureSession> weakSession = reading->session;
    // Registered before the first read is queued, so there is no moment when a read runs without a
    // teardown to release the camera. The weak pointer keeps the teardown from prolonging the
    // session's life; if the session is already gone, its destructor has released the camera.
    sink->subscription()->addTeardown([weakSession] {
      if (auto session = weakSession.lock()) session->release(true);
    });
    executeOrElse(
        *reading->executor, [reading, sink] { readNext(reading, sink); },
        [sink] { sink->error(std::make_exception_ptr(InputIOError("The input executor stopped"))); });
  });
}

}  // namespace tavo::input
