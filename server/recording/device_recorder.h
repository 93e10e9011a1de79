#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/atomic_double.h"
#include "core/stopwatch.h"
#include "detection/drawable.h"
#include "input/video_frame.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"
#include "runtime/stream.h"
#include "runtime/subscription.h"

namespace tavo::recording {

// A recording file that could not be opened.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records what a device sees into two Motion-JPEG AVI files of 1280 x 720 at 50 frames per second: the latest
// input frame with the time and the measured input rate, and beside it ("<name>.persons.avi") the same picture
// with the trackers and the camera's position drawn on. Frames only replace the latest one; a task on the given
// executor encodes every 20 ms whether or not a new frame came, so both videos run at a constant rate; the
// plain picture is encoded on a thread of the recorder's own beside it, which keeps both within the period.
// Frame slots follow `clock`: a late write fills every slot that has passed, so the files play in real time.
//
// Frames arrive on the input's thread and take constant work there; the trackers, the controller and the input
// are swapped whole from any thread and read once per written frame.
class DeviceRecorder {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;
  static constexpr double kFramesPerSecond = 50.0;
  static constexpr std::chrono::nanoseconds kWritePeriod{20'000'000};
  static constexpr double kInitialFrameInterval = 1.0 / 30.0;

  // Opens both files (replacing them), follows `frames` and starts writing at once. Throws RecordingError
  // "Could not open recording file <path>" when a file cannot be opened; nothing keeps running then.
  DeviceRecorder(runtime::Stream<input::VideoFramePtr> frames, std::filesystem::path file,
                 runtime::ScheduledExecutor& executor, const core::Stopwatch& clock);
  ~DeviceRecorder();  // close()
  DeviceRecorder(const DeviceRecorder&) = delete;
  DeviceRecorder& operator=(const DeviceRecorder&) = delete;

  // The second file of `file`: its name without the last extension, followed by ".persons.avi".
  static std::filesystem::path personsFile(const std::filesystem::path& file);

  const std::filesystem::path& file() const { return file_; }

  // Follows another input, or none; the last frame received keeps being written until a new one arrives.
  void setVideoStream(std::optional<runtime::Stream<input::VideoFramePtr>> frames);
  void setPersonTracker(std::shared_ptr<const detection::Drawable> tracker);
  void setHorseTracker(std::shared_ptr<const detection::Drawable> tracker);
  void setPtzController(std::shared_ptr<ptz::StatefulPTZController> controller);

  // Stops following the input and writing, fills the slots up to now with the last picture and finishes both
  // files. Later calls do nothing.
  void close();

  // One input frame, on the input's thread; one written period. Public for the tests and the benchmark.
  void handleVideoFrame(const input::VideoFramePtr& frame);
  void writeFrame();
  double frameInterval() const;

 private:
  // What the write task shares with the recorder, so that a write running while the recorder goes away still
  // has its writers.
  struct Shared;

  std::filesystem::path file_;
  std::shared_ptr<Shared> shared_;
  std::mutex subscriptionMutex_;
  runtime::Subscription subscription_;
  std::shared_ptr<runtime::TaskHandle> writeTask_;
  std::atomic<bool> closed_{false};
};

}  // namespace tavo::recording
