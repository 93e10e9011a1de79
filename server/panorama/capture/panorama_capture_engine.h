#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/stopwatch.h"
#include "geometry/ptz_position.h"
#include "input/video_frame.h"
#include "panorama/capture/panorama_grid.h"
#include "panorama/capture/panorama_job.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/errors.h"
#include "runtime/future.h"

namespace tavo::panorama {

// The PNG file of one shot. One immutable buffer per frame, shared by every holder.
using EncodedFrame = std::shared_ptr<const std::vector<std::uint8_t>>;

// A sweep failed; the cause, when there is one, is what led to it.
class PanoramaCaptureException : public std::runtime_error {
 public:
  explicit PanoramaCaptureException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// A pending result did not arrive in time: "Operation exceeded PT15S".
class PanoramaWaitTimeout : public runtime::TimeoutError {
 public:
  explicit PanoramaWaitTimeout(std::chrono::nanoseconds limit);
};

// A duration in ISO-8601 notation as the messages show it: PT15S, PT0.1S, PT2M.
std::string isoDuration(std::chrono::nanoseconds duration);

// The error's own message, or the short name of its type when it has none.
std::string failureText(const std::exception& error);
std::string failureText(const std::exception_ptr& error);

// One captured shot: where it was planned, where the camera got to and the frame as PNG. Throws
// std::invalid_argument for missing or empty bytes and a negative row or column.
class PanoramaCapturedFrame {
 public:
  PanoramaCapturedFrame(EncodedFrame encodedFrame, std::int32_t row, std::int32_t column,
                        geometry::PTZPosition requestedPosition, geometry::PTZPosition reachedPosition,
                        std::optional<std::int64_t> captureTimestamp);

  const std::vector<std::uint8_t>& encodedFrame() const { return *encodedFrame_; }
  const EncodedFrame& sharedEncodedFrame() const { return encodedFrame_; }
  std::int32_t row() const { return row_; }
  std::int32_t column() const { return column_; }
  const geometry::PTZPosition& requestedPosition() const { return requestedPosition_; }
  const geometry::PTZPosition& reachedPosition() const { return reachedPosition_; }
  std::optional<std::int64_t> captureTimestamp() const { return captureTimestamp_; }

  bool operator==(const PanoramaCapturedFrame& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  EncodedFrame encodedFrame_;
  std::int32_t row_;
  std::int32_t column_;
  geometry::PTZPosition requestedPosition_;
  geometry::PTZPosition reachedPosition_;
  std::optional<std::int64_t> captureTimestamp_;
};

// A reached position in whole micro-radians, so that positions the camera reports a hair apart count as one.
struct PanoramaReachedPosition {
  std::int64_t pan = 0;
  std::int64_t tilt = 0;
  std::int64_t fov = 0;

  static PanoramaReachedPosition from(const geometry::PTZPosition& position);
  // v / 1e-6 to the nearest integer, halves up; NaN and infinities give the smallest 64-bit value.
  static std::int64_t quantize(double value);

  std::string toString() const;
  auto operator<=>(const PanoramaReachedPosition&) const = default;
};

enum class PanoramaSkipReason { DUPLICATE_REACHED_POSITION };

struct PanoramaSkippedGridPosition {
  PanoramaGridPosition gridPosition;
  geometry::PTZPosition reachedPosition;
  PanoramaSkipReason reason = PanoramaSkipReason::DUPLICATE_REACHED_POSITION;

  std::string toString() const;
  bool operator==(const PanoramaSkippedGridPosition&) const = default;
};

// What one grid position came to: a frame or a skip, never both.
struct PanoramaPositionCapture {
  geometry::PTZPosition reachedPosition;
  std::optional<PanoramaCapturedFrame> capturedFrame;
  bool coverageClipped = false;
  std::optional<PanoramaSkippedGridPosition> skippedGridPosition;

  bool operator==(const PanoramaPositionCapture&) const = default;
};

// The outcome of one sweep, which the composition reads.
struct PanoramaCaptureResult {
  std::vector<PanoramaCapturedFrame> capturedFrames;
  PanoramaGrid grid;
  bool coverageClipped = false;
  geometry::PTZPosition startingPosition;
  std::vector<PanoramaSkippedGridPosition> skippedGridPositions;
  bool stitchingEnabled = false;

  std::string toString() const;
  bool operator==(const PanoramaCaptureResult&) const = default;
};

// Progress of a sweep, called on the capturing thread.
class PanoramaCaptureProgressListener {
 public:
  virtual ~PanoramaCaptureProgressListener() = default;
  virtual void planned(int shotCount) = 0;
  virtual void frameCaptured(int framesSoFar, int shotCount) = 0;
  virtual void coverageClipped() = 0;
};

// Turns one video frame into the bytes a captured frame stores.
class PanoramaFrameEncoder {
 public:
  virtual ~PanoramaFrameEncoder() = default;
  virtual EncodedFrame encode(const cv::Mat& frame) const = 0;
};

// Lossless PNG of at most 600,000 pixels. Throws std::invalid_argument "Cannot capture an empty video frame" and
// devices::IllegalStateError when encoding fails. The frame passed in is never changed.
class OpenCvPngFrameEncoder final : public PanoramaFrameEncoder {
 public:
  static constexpr std::int64_t kMaxPixels = 600'000;

  EncodedFrame encode(const cv::Mat& frame) const override;
  // A new matrix: the frame itself when within the budget, else shrunk with INTER_AREA to fit it.
  static cv::Mat resizeForStitching(const cv::Mat& frame);
};

// Releases the matrices of one block of work, the last registered first, unless one was handed on.
class OpenCvMatScope {
 public:
  OpenCvMatScope() = default;
  ~OpenCvMatScope() { close(); }
  OpenCvMatScope(const OpenCvMatScope&) = delete;
  OpenCvMatScope& operator=(const OpenCvMatScope&) = delete;

  cv::Mat& own(cv::Mat& matrix);
  // The caller owns `matrix` from now on.
  cv::Mat& transfer(cv::Mat& matrix);
  void close();

 private:
  std::vector<cv::Mat*> owned_;
};

// Every wait of a sweep: the settle delay and the slices in which a pending result is awaited. On the server
// it blocks on the shared clock; SimulatedPanoramaWaits runs the same waits on virtual time.
class PanoramaWaits {
 public:
  explicit PanoramaWaits(core::Stopwatch& clock) : clock_(clock) {}
  virtual ~PanoramaWaits() = default;

  std::int64_t nanoTime() const { return clock_.nanoTime(); }
  std::chrono::nanoseconds elapsedTime(std::int64_t start) const { return clock_.elapsedTime(start); }
  void sleep(std::chrono::nanoseconds duration) { clock_.sleep(duration); }
  // Waits at most `slice` through `waitFor`, a pending result's own bounded wait; true once it has completed.
  virtual bool awaitSlice(const std::function<bool(std::chrono::nanoseconds)>& waitFor,
                          std::chrono::nanoseconds slice) {
    return waitFor(slice);
  }

 protected:
  core::Stopwatch& clock_;
};

// On a virtual clock (core::SimulatedStopwatch): a result that is not there at once costs its whole slice.
class SimulatedPanoramaWaits final : public PanoramaWaits {
 public:
  using PanoramaWaits::PanoramaWaits;
  bool awaitSlice(const std::function<bool(std::chrono::nanoseconds)>& waitFor,
                  std::chrono::nanoseconds slice) override {
    if (waitFor(std::chrono::nanoseconds(0))) return true;
    clock_.sleep(slice);
    return waitFor(std::chrono::nanoseconds(0));
  }
};

// What the preparation found and the sweep works with.
struct PanoramaCaptureSetup {
  std::shared_ptr<ptz::PTZController> controller;
  std::shared_ptr<ptz::StatefulPTZController> statefulController;
  std::shared_ptr<devices::VideoInputComponent> videoInput;
  PanoramaGrid grid;
  geometry::PTZPosition startingPosition;
  bool stitchingEnabled = false;

  bool operator==(const PanoramaCaptureSetup&) const = default;
};

// Sweeps a device's camera over a planned grid, one PNG per newly reached position, and drives it back to
// where it started however the sweep ends. Holds nothing that changes: sweeps of several devices may share it.
// Cancellation is seen at the start of every position, after every settle delay and before every wait slice.
class PanoramaCaptureEngine {
 public:
  static constexpr std::chrono::milliseconds kSettleDelay{200};
  static constexpr std::chrono::milliseconds kWaitSlice{100};
  static constexpr double kPositionTolerance = 1e-6;

  PanoramaCaptureEngine(PanoramaWaits& waits, std::shared_ptr<const PanoramaFrameEncoder> encoder,
                        std::chrono::nanoseconds moveTimeout = std::chrono::seconds(15),
                        std::chrono::nanoseconds frameTimeout = std::chrono::seconds(5));

  // Throws PanoramaCaptureException, PanoramaCancellationError, or the planner's std::invalid_argument.
  PanoramaCaptureResult capture(const PanoramaCaptureRequest& request, const PanoramaCaptureCancellation& cancellation,
                                PanoramaCaptureProgressListener& listener) const;

  // Within 1e-6 rad on every axis; NaN never is.
  static bool samePosition(const geometry::PTZPosition& a, const geometry::PTZPosition& b);

 private:
  PanoramaCaptureSetup prepareCapture(const PanoramaCaptureRequest& request,
                                      const PanoramaCaptureCancellation& cancellation) const;
  PanoramaCaptureResult captureGrid(const PanoramaCaptureSetup& setup, const PanoramaCaptureCancellation& cancellation,
                                    PanoramaCaptureProgressListener& listener) const;
  PanoramaPositionCapture capturePosition(const PanoramaCaptureSetup& setup, const PanoramaGridPosition& position,
                                          std::vector<PanoramaReachedPosition>& reached,
                                          const PanoramaCaptureCancellation& cancellation) const;
  void move(ptz::PTZController& controller, const geometry::PTZPosition& target,
            const PanoramaCaptureCancellation& cancellation) const;
  std::shared_ptr<ptz::PTZState> freshState(ptz::StatefulPTZController& controller, const std::string& operation,
                                            const PanoramaCaptureCancellation& cancellation) const;
  input::VideoFramePtr nextFrame(devices::VideoInputComponent& videoInput,
                                 const PanoramaCaptureCancellation& cancellation) const;
  void restore(ptz::PTZController& controller, const geometry::PTZPosition& startingPosition) const;

  // Waits for `pending` in slices of at most 100 ms, each after a cancellation check; none of both while
  // restoring, which no cancellation or interruption cuts short.
  template <typename T>
  T waitForFuture(const runtime::Future<T>& pending, std::chrono::nanoseconds timeout,
                  const PanoramaCaptureCancellation* cancellation) const;

  PanoramaWaits& waits_;
  PanoramaGridPlanner planner_;
  const std::shared_ptr<const PanoramaFrameEncoder> encoder_;
  const std::chrono::nanoseconds moveTimeout_;
  const std::chrono::nanoseconds frameTimeout_;
};

}  // namespace tavo::panorama
