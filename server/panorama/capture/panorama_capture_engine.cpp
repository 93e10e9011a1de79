/*
 * Drives a PTZ camera through a planned grid of positions, takes one video frame at each and
 * returns the frames with the angles the camera really reached. A capture first checks its devices
 * and reads the starting position, then sweeps the grid, and finally moves the camera back, also
 * after a failed or cancelled sweep. Each position is a fixed sequence of move, settle, read the
 * state, drop duplicates and grab a frame. Waits are cut into slices, so that cancellation and the
 * time limit are noticed between them. Errors are turned into capture exceptions with readable
 * text, while cancellation keeps its own type.
 */
#include "panorama/capture/panorama_capture_engine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <typeinfo>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/logging.h"
#include "core/value_hash.h"
#include "devices/errors.h"

namespace tavo::panorama {
namespace {

const core::Logger& logger() {
  // A local static is built on first use, so the logger does not depend on the initialization
  // order of other files.
  static const core::Logger instance("tavo.panorama");
  return instance;
}

std::string shortTypeName(const std::exception& error) {
  // Gives the dynamic type behind the reference. On a platform with such mangled names,
  // "N2cv9ExceptionE" loses its final E, and what follows the last digit is "Exception";
  // "St13runtime_error" gives "runtime_error".
  std::string name = typeid(error).name();
  // Mangled names end in the class name after its length digits; good enough for a last-resort label.
  auto end = name.find_last_not_of("E");
  name = name.substr(0, end + 1);
  auto start = name.find_last_of("0123456789");
  return start == std::string::npos ? name : name.substr(start + 1);
}

// Waits that neither a stop of the thread's token nor a cancellation cuts short: the return to the start.
template <typename T>
bool waitIgnoringStop(const runtime::Future<T>& pending, std::chrono::nanoseconds limit) {
  if (pending.isDone()) return true;
  struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  // The latch is shared because the callback may run after the wait has timed out and this call
  // has returned. A latch on the stack would be gone by then.
  auto latch = std::make_shared<Latch>();
  pending.onComplete([latch](const runtime::Future<T>&) {
    std::lock_guard lock(latch->mutex);
    latch->open = true;
    latch->cv.notify_all();
  });
  // The lock is taken after the callback is registered. A callback that runs at once on this
  // thread locks the same mutex and would deadlock if it were already held. A completion before
  // this point is not lost, because the predicate is tested before sleeping. The result is false
  // when the limit passes first.
  std::unique_lock lock(latch->mutex);
  return latch->cv.wait_for(lock, limit, [&] { return latch->open; });
}

// Cancels a pending result that is still open when the step that waits for it ends, ending its subscription.
template <typename T>
struct CancelOnExit {
  // A reference, so the guard sees the future that is assigned after the guard was created. The
  // future must be declared before the guard: locals are destroyed in reverse order, and the
  // destructor still reads it.
  const runtime::Future<T>& pending;
  ~CancelOnExit() {
    // The future is still invalid if the call that should have supplied it threw, so that is
    // tested first.
    if (pending.valid() && !pending.isDone()) pending.cancel();
  }
};

// Runs one waiting step of a position: the sweep's own failures, the cancellation and an interruption pass on
// unchanged; any other failure becomes `prefix` followed by its text.
template <typename Step>
auto waitStep(const std::string& prefix, Step step) {
  // The specific handlers must stay ahead of the general one, or their exceptions would be wrapped
  // as well. A time limit of five seconds, for example, ends up as "Could not read the starting
  // PTZ position: Operation exceeded PT5S".
  try {
    return step();
  } catch (const PanoramaCaptureException&) {
    throw;
  } catch (const PanoramaCancellationError&) {
    throw;
  } catch (const core::InterruptedError&) {
    throw;
  } catch (const std::exception& error) {
    // The original exception travels along as the cause, so its type is not lost with the
    // rewording.
    throw PanoramaCaptureException(prefix + failureText(error), std::current_exception());
  }
}

}  // namespace

// Being a runtime::TimeoutError, it lands in the timeout handlers of move and restore, which write
// their own text. The text made here reaches the caller through waitStep, which appends it to its
// prefix.
PanoramaWaitTimeout::PanoramaWaitTimeout(std::chrono::nanoseconds limit)
    : runtime::TimeoutError("Operation exceeded " + isoDuration(limit)) {}

// Writes an ISO 8601 duration with hours as the largest unit, so two days become PT48H. Units that
// are zero are left out: 90.5 seconds give PT1M30.5S. A negative duration carries the sign on each
// unit, as in PT-1M-30.5S.
std::string isoDuration(std::chrono::nanoseconds duration) {
  using namespace std::chrono;
  // Without this case no unit would be written for zero and the text would end after "PT".
  if (duration == nanoseconds(0)) return "PT0S";
  std::string text = "PT";
  bool negative = duration < nanoseconds(0);
  auto rest = negative ? -duration : duration;
  auto hours = duration_cast<std::chrono::hours>(rest);
  rest -= hours;
  auto minutes = duration_cast<std::chrono::minutes>(rest);
  rest -= minutes;
  auto seconds = duration_cast<std::chrono::seconds>(rest);
  auto nanos = (rest - seconds).count();
  std::string sign = negative ? "-" : "";
  if (hours.count() != 0) text += sign + std::to_string(hours.count()) + "H";
  if (minutes.count() != 0) text += sign + std::to_string(minutes.count()) + "M";
  // Nanoseconds alone also need this part, since a fraction has to follow a seconds digit, even a
  // 0.
  if (seconds.count() != 0 || nanos != 0) {
    text += sign + std::to_string(seconds.count());
    if (nanos != 0) {
      char digits[16];
      // Padding to nine digits keeps the place value. 50 milliseconds are 50000000 nanoseconds,
      // printed as "050000000" and trimmed to "05", which gives PT0.05S; without the padding it
      // would read 0.5.
      std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
      std::string fraction = digits;
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      text += "." + fraction;
    }
    text += "S";
  }
  return text;
}

// An exception with an empty message is named by its type, so that a prefix is not left with
// nothing after it.
std::string failureText(const std::exception& error) {
  std::string message = error.what();
  return message.empty() ? shortTypeName(error) : message;
}

std::string failureText(const std::exception_ptr& error) {
  // A stored exception can be examined only by throwing it again. The pointer must not be null,
  // because rethrowing a null one is undefined.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureText(e);
  } catch (...) {
    return "Unknown error";
  }
}

PanoramaCapturedFrame::PanoramaCapturedFrame(EncodedFrame encodedFrame, std::int32_t row, std::int32_t column,
                                             geometry::PTZPosition requestedPosition,
                                             geometry::PTZPosition reachedPosition,
                                             std::optional<std::int64_t> captureTimestamp)
    : encodedFrame_(std::move(encodedFrame)),
      row_(row),
      column_(column),
      requestedPosition_(requestedPosition),
      reachedPosition_(reachedPosition),
      captureTimestamp_(captureTimestamp) {
  // The check reads the member because the parameter has been moved from. Equality, hash and text
  // dereference the image without testing it and rely on this rule.
  if (!encodedFrame_ || encodedFrame_->empty()) throw std::invalid_argument("encodedFrame must not be empty");
  if (row < 0 || column < 0) throw std::invalid_argument("Grid row and column must be non-negative");
}

// Images are compared by content, so two frames with separate buffers can be equal. The bytes come
// last, which lets a difference in the cheaper fields end the comparison early.
bool PanoramaCapturedFrame::operator==(const PanoramaCapturedFrame& other) const {
  return row_ == other.row_ && column_ == other.column_ && requestedPosition_ == other.requestedPosition_ &&
         reachedPosition_ == other.reachedPosition_ && captureTimestamp_ == other.captureTimestamp_ &&
         *encodedFrame_ == *other.encodedFrame_;
}

std::int32_t PanoramaCapturedFrame::hashCode() const {
  std::int32_t bytes = 1;
  // Bytes enter the hash as signed values, so 200 counts as -56. The hash covers the same fields
  // as the equality, and a field added to one belongs in the other.
  for (auto byte : *encodedFrame_) bytes = core::hashCombine(bytes, static_cast<std::int8_t>(byte));
  std::int32_t hash = row_;
  hash = core::hashCombine(hash, column_);
  hash = core::hashCombine(hash, requestedPosition_.hashCode());
  hash = core::hashCombine(hash, reachedPosition_.hashCode());
  hash = core::hashCombine(hash, core::hashOf(captureTimestamp_));
  return core::hashCombine(hash, bytes);
}

std::string PanoramaCapturedFrame::toString() const {
  return core::RecordText("PanoramaCapturedFrame", '{', '}')
      .add("row", row_)
      .add("column", column_)
      .add("requestedPosition", requestedPosition_)
      .add("reachedPosition", reachedPosition_)
      .add("captureTimestamp", captureTimestamp_)
      .add("encodedFrameLength", static_cast<std::int64_t>(encodedFrame_->size()))
      .str();
}

// Rounds to steps of one millionth, halves upwards: 0.1234567 is 123456.7 steps and becomes
// 123457, while -2.5 steps become -2.
std::int64_t PanoramaReachedPosition::quantize(double value) {
  // NaN is unequal to itself and could never match as a key. One fixed number for non-finite
  // values makes two such readings compare equal.
  if (!std::isfinite(value)) return std::numeric_limits<std::int64_t>::min();
  return core::saturatingTruncate<std::int64_t>(std::floor(value / 1e-6 + 0.5));
}

// Builds the key by which the sweep recognizes a pose it has already photographed. Keys are
// compared exactly, so readings on two sides of a rounding boundary count as different however
// close they are.
PanoramaReachedPosition PanoramaReachedPosition::from(const geometry::PTZPosition& position) {
  return {quantize(position.pan()), quantize(position.tilt()), quantize(position.fov())};
}

std::string PanoramaReachedPosition::toString() const {
  return core::RecordText("PanoramaReachedPosition").add("pan", pan).add("tilt", tilt).add("fov", fov).str();
}

// The reason is written as fixed text, matching the one reason that capturePosition assigns.
// Another reason would need a change here too.
std::string PanoramaSkippedGridPosition::toString() const {
  return core::RecordText("PanoramaSkippedGridPosition")
      .add("gridPosition", gridPosition)
      .add("reachedPosition", reachedPosition)
      .add("reason", "DUPLICATE_REACHED_POSITION")
      .str();
}

std::string PanoramaCaptureResult::toString() const {
  return core::RecordText("PanoramaCaptureResult")
      .add("capturedFrames", capturedFrames)
      .add("grid", grid)
      .add("coverageClipped", coverageClipped)
      .add("startingPosition", startingPosition)
      .add("skippedGridPositions", skippedGridPositions)
      .add("stitchingEnabled", stitchingEnabled)
      .str();
}

cv::Mat OpenCvPngFrameEncoder::resizeForStitching(const cv::Mat& frame) {
  // Widened before multiplying, so the product of two int sides cannot overflow.
  auto pixels = static_cast<std::int64_t>(frame.cols) * frame.rows;
  // A frame within the limit is cloned and not returned as a shared header, so the result owns its
  // pixels in both branches.
  if (pixels <= kMaxPixels) return frame.clone();
  // The square root spreads the reduction over both sides. A frame with four times the permitted
  // pixels gets the scale 0.5, which quarters its area.
  double scale = std::sqrt(static_cast<double>(kMaxPixels) / static_cast<double>(pixels));
  // Rounding down keeps the area from creeping over the limit, and the minimum of 1 stops a very
  // narrow frame from collapsing to a width of zero, which resize would refuse.
  int width = std::max(1, core::truncateToInt(std::floor(frame.cols * scale)));
  int height = std::max(1, core::truncateToInt(std::floor(frame.rows * scale)));
  cv::Mat scaled;
  // Area interpolation averages the source pixels under each target pixel, which avoids moiré
  // patterns when shrinking.
  cv::resize(frame, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return scaled;
}

EncodedFrame OpenCvPngFrameEncoder::encode(const cv::Mat& frame) const {
  if (frame.empty()) throw std::invalid_argument("Cannot capture an empty video frame");
  cv::Mat scaled = resizeForStitching(frame);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bool encoded = false;
  // OpenCV can report a failed encoding by throwing or by returning false. Both end in the same
  // error below, so callers do not have to know about cv::Exception.
  try {
    encoded = cv::imencode(".png", scaled, *bytes);
  } catch (const cv::Exception&) {
    encoded = false;
  }
  if (!encoded) throw devices::IllegalStateError("Could not losslessly encode the captured video frame");
  return bytes;
}

cv::Mat& OpenCvMatScope::own(cv::Mat& matrix) {
  // The scope stores the address and not a copy, so the matrix must stay alive and in place until
  // it is transferred or the scope is closed.
  owned_.push_back(&matrix);
  return matrix;
}

cv::Mat& OpenCvMatScope::transfer(cv::Mat& matrix) {
  // Takes the matrix off the list so that close leaves its pixels alone. A matrix that was not
  // registered is returned unchanged.
  auto found = std::find(owned_.begin(), owned_.end(), &matrix);
  if (found != owned_.end()) owned_.erase(found);
  return matrix;
}

void OpenCvMatScope::close() {
  // Releases in reverse order of registration and empties the list as it goes, so a second close
  // does nothing.
  while (!owned_.empty()) {
    owned_.back()->release();
    owned_.pop_back();
  }
}

PanoramaCaptureEngine::PanoramaCaptureEngine(PanoramaWaits& waits, std::shared_ptr<const PanoramaFrameEncoder> encoder,
                                             std::chrono::nanoseconds moveTimeout,
                                             std::chrono::nanoseconds frameTimeout)
    : waits_(waits), encoder_(std::move(encoder)), moveTimeout_(moveTimeout), frameTimeout_(frameTimeout) {}

// Each axis is compared on its own, with the tolerance itself still counting as equal. A NaN on
// any axis makes the comparison false, so such a position is treated as not reached.
bool PanoramaCaptureEngine::samePosition(const geometry::PTZPosition& a, const geometry::PTZPosition& b) {
  auto near = [](double x, double y) { return std::abs(x - y) <= kPositionTolerance; };
  return near(a.pan(), b.pan()) && near(a.tilt(), b.tilt()) && near(a.fov(), b.fov());
}

// Waits in slices until the result is there, the limit has passed or the capture is cancelled. A
// null cancellation is meant for the return to the start, which has to go on when the sweep has
// been called off.
template <typename T>
T PanoramaCaptureEngine::waitForFuture(const runtime::Future<T>& pending, std::chrono::nanoseconds timeout,
                                       const PanoramaCaptureCancellation* cancellation) const {
  if (!pending.valid()) throw devices::IllegalStateError("PTZ controller returned no movement future");
  auto start = waits_.nanoTime();
  std::function<bool(std::chrono::nanoseconds)> waitFor;
  // With a cancellation the future's own wait is used; without one, the latch-based wait carries
  // on even when the thread has been asked to stop.
  if (cancellation) {
    waitFor = [&pending](std::chrono::nanoseconds limit) { return pending.waitFor(limit); };
  } else {
    waitFor = [&pending](std::chrono::nanoseconds limit) { return waitIgnoringStop(pending, limit); };
  }
  while (true) {
    // Checked before each slice, the first included, so a cancelled capture does not begin another
    // wait.
    if (cancellation) cancellation->throwIfCancelled();
    auto remaining = timeout - waits_.elapsedTime(start);
    // The clock is read before waiting, so a limit of zero throws at once, even for a finished
    // future. A result that arrives during the last slice is still accepted, because the loop
    // returns before it gets back here.
    if (remaining < std::chrono::nanoseconds(1)) throw PanoramaWaitTimeout(timeout);
    // The last slice shrinks to the time that is left, so the wait does not run a whole slice past
    // the limit.
    auto slice = std::clamp<std::chrono::nanoseconds>(remaining, std::chrono::nanoseconds(1), kWaitSlice);
    if (waits_.awaitSlice(waitFor, slice)) {
      // A void future has no value to return, so the branch is chosen at compile time.
      if constexpr (std::is_void_v<T>) {
        pending.get();
        return;
      } else {
        return pending.get();
      }
    }
  }
}

PanoramaCaptureResult PanoramaCaptureEngine::capture(const PanoramaCaptureRequest& request,
                                                     const PanoramaCaptureCancellation& cancellation,
                                                     PanoramaCaptureProgressListener& listener) const {
  // Preparation stays outside the sweep's error handling. Nothing has moved yet, so a failure here
  // leaves no position to restore.
  std::optional<PanoramaCaptureSetup> setup;
  try {
    setup = prepareCapture(request, cancellation);
  } catch (const core::InterruptedError&) {
    throw PanoramaCaptureException("Panorama capture was interrupted", std::current_exception());
  }
  // Announced before the sweep's try block: a listener that throws here ends the capture while the
  // camera is still at its start.
  listener.planned(static_cast<int>(setup->grid.shotCount()));

  std::optional<PanoramaCaptureResult> result;
  // The sweep's failure is stored and not thrown at once, so that the camera is sent back before
  // the caller hears of it.
  std::exception_ptr failure;
  try {
    result = captureGrid(*setup, cancellation, listener);
  } catch (const core::InterruptedError&) {
    failure = std::make_exception_ptr(
        PanoramaCaptureException("Panorama capture was interrupted", std::current_exception()));
  } catch (const PanoramaCancellationError&) {
    failure = std::current_exception();
  } catch (const PanoramaCaptureException&) {
    // These already carry a complete message; going through the general handler would put
    // "Panorama capture failed: " in front of it.
    failure = std::current_exception();
  } catch (const std::bad_alloc&) {
    // Running out of memory passes on with its own type. The general handler would have to
    // allocate text for it.
    failure = std::current_exception();
  } catch (const std::exception& error) {
    failure = std::make_exception_ptr(
        PanoramaCaptureException("Panorama capture failed: " + failureText(error), std::current_exception()));
  }
  // A failed return replaces whatever the sweep came to.
  restore(*setup->controller, setup->startingPosition);
  // The result is read below only when no failure was stored, and in that case captureGrid has
  // filled it.
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

PanoramaCaptureSetup PanoramaCaptureEngine::prepareCapture(const PanoramaCaptureRequest& request,
                                                           const PanoramaCaptureCancellation& cancellation) const {
  const auto& component = request.controllerComponent();
  // A missing component also gives a null controller, so once the next check has passed, the
  // component can be used without another test.
  auto controller = component ? component->getController() : nullptr;
  if (!controller) throw PanoramaCaptureException("Panorama capture requires an active stateful hardware PTZ controller");
  if (!component->isEnabled()) throw PanoramaCaptureException("The PTZ controller component must be enabled");
  const auto& input = request.videoInput();
  if (!input || !input->isEnabled()) {
    throw PanoramaCaptureException("An enabled video input is required for panorama capture");
  }
  // The state is refreshed and not taken from what the controller last knew, because this position
  // is where the camera is returned to afterwards.
  auto state = freshState(*controller, "read the starting PTZ position", cancellation);
  auto start = state->getCurrentPosition();
  if (!start) throw PanoramaCaptureException("The PTZ controller has no current position");
  // The aspect ratio comes from the same state reading, so the grid's rows fit the picture the
  // camera delivers.
  auto grid = planner_.plan(request.coverage(), request.fov(), state->getFrameAspectRatio(), request.centerPan(),
                            request.centerTilt(), request.overlap());
  // The same controller is handed over twice, once for moving and once for refreshing its state.
  return PanoramaCaptureSetup{controller, controller, input, std::move(grid), *start, request.stitchingEnabled()};
}

PanoramaCaptureResult PanoramaCaptureEngine::captureGrid(const PanoramaCaptureSetup& setup,
                                                         const PanoramaCaptureCancellation& cancellation,
                                                         PanoramaCaptureProgressListener& listener) const {
  // Clipping starts from the plan and can only be added to: either the grid exceeds the valid
  // bounds or the camera stopped short at some position.
  bool clipped = setup.grid.exceedsValidBounds();
  std::vector<PanoramaCapturedFrame> frames;
  std::vector<PanoramaSkippedGridPosition> skipped;
  // Shared by all positions of this sweep, so a pose is compared with each earlier one and not
  // just with its neighbour.
  std::vector<PanoramaReachedPosition> reached;
  auto shots = static_cast<int>(setup.grid.shotCount());
  for (const auto& position : setup.grid.positions()) {
    auto capture = capturePosition(setup, position, reached, cancellation);
    if (capture.coverageClipped) {
      clipped = true;
      // Reported for each position that is clipped, so a listener can hear it several times. A
      // plan that is out of bounds by itself sets the flag without this call.
      listener.coverageClipped();
    }
    if (capture.skippedGridPosition) skipped.push_back(*capture.skippedGridPosition);
    if (capture.capturedFrame) {
      frames.push_back(std::move(*capture.capturedFrame));
      // The total includes positions that are later skipped. With 12 shots and 2 duplicates the
      // last report is 10 of 12, so a listener must not wait for the two numbers to meet.
      listener.frameCaptured(static_cast<int>(frames.size()), shots);
    }
  }
  return PanoramaCaptureResult{std::move(frames), setup.grid,       clipped, setup.startingPosition,
                               std::move(skipped), setup.stitchingEnabled};
}

PanoramaPositionCapture PanoramaCaptureEngine::capturePosition(const PanoramaCaptureSetup& setup,
                                                               const PanoramaGridPosition& position,
                                                               std::vector<PanoramaReachedPosition>& reachedKeys,
                                                               const PanoramaCaptureCancellation& cancellation) const {
  const auto& requested = position.position;
  cancellation.throwIfCancelled();
  move(*setup.controller, requested, cancellation);
  // The delay comes between the end of the move and the state reading, so that angles and picture
  // are taken after the camera has had time to come to rest.
  waits_.sleep(kSettleDelay);
  // Notices a cancellation that came in during the delay, before the state is requested.
  cancellation.throwIfCancelled();
  auto state = freshState(*setup.statefulController, "read the reached PTZ position", cancellation);
  auto reached = state->getCurrentPosition();
  if (!reached) throw PanoramaCaptureException("The PTZ controller returned no reached position");
  // Pan and tilt must be finite because the frame is placed by them. The field of view is not
  // tested here; a non-finite one still gets a usable key from quantize.
  if (!std::isfinite(reached->pan()) || !std::isfinite(reached->tilt())) {
    throw PanoramaCaptureException("The PTZ controller returned an invalid reached pan or tilt");
  }
  // A camera that stops at its mechanical limit reports success but stands elsewhere, and the
  // difference from the request reveals it.
  bool clippedHere = !samePosition(requested, *reached);
  auto key = PanoramaReachedPosition::from(*reached);
  logger().debug(
      "Panorama capture pose row=%d column=%d requested=(pan=%.9f,tilt=%.9f,fov=%.9f) "
      "reached=(pan=%.9f,tilt=%.9f,fov=%.9f) delta=(pan=%.9f,tilt=%.9f,fov=%.9f)",
      position.row, position.column, requested.pan(), requested.tilt(), requested.fov(), reached->pan(),
      reached->tilt(), reached->fov(), reached->pan() - requested.pan(), reached->tilt() - requested.tilt(),
      reached->fov() - requested.fov());
  // Several requests can end in one pose. If tilts of 75 and 90 degrees both stop at 70 with the
  // same pan and zoom, the second picture would add nothing, so it is recorded as skipped and no
  // frame is fetched.
  if (std::find(reachedKeys.begin(), reachedKeys.end(), key) != reachedKeys.end()) {
    return PanoramaPositionCapture{
        *reached, std::nullopt, clippedHere,
        PanoramaSkippedGridPosition{position, *reached, PanoramaSkipReason::DUPLICATE_REACHED_POSITION}};
  }
  reachedKeys.push_back(key);
  // The frame is requested after the pose is known, so the picture belongs to the angles stored
  // with it.
  auto frame = nextFrame(*setup.videoInput, cancellation);
  auto bytes = encoder_->encode(frame->frame());
  // Tested here so that the message names the encoder; otherwise the frame's constructor would
  // throw its general argument error.
  if (!bytes || bytes->empty()) throw PanoramaCaptureException("The panorama frame encoder returned no image");
  return PanoramaPositionCapture{
      *reached,
      PanoramaCapturedFrame(std::move(bytes), position.row, position.column, requested, *reached, frame->timestamp()),
      clippedHere, std::nullopt};
}

// Starts the movement and waits for its end, naming the target in each error. An interruption also
// becomes a capture exception here, unlike in waitStep, so capture passes this more exact message
// on unchanged.
void PanoramaCaptureEngine::move(ptz::PTZController& controller, const geometry::PTZPosition& target,
                                 const PanoramaCaptureCancellation& cancellation) const {
  try {
    auto pending = controller.moveToPosition(target.pan(), target.tilt(), target.fov(), -1);
    waitForFuture(pending, moveTimeout_, &cancellation);
  } catch (const core::InterruptedError&) {
    throw PanoramaCaptureException("Movement to " + target.toString() + " was interrupted", std::current_exception());
  } catch (const PanoramaCancellationError&) {
    throw;
  } catch (const runtime::TimeoutError&) {
    throw PanoramaCaptureException("Movement to " + target.toString() + " timed out after " + isoDuration(moveTimeout_),
                                   std::current_exception());
  } catch (const std::exception& error) {
    throw PanoramaCaptureException("Movement to " + target.toString() + " failed: " + failureText(error),
                                   std::current_exception());
  }
}

std::shared_ptr<ptz::PTZState> PanoramaCaptureEngine::freshState(ptz::StatefulPTZController& controller,
                                                                 const std::string& operation,
                                                                 const PanoramaCaptureCancellation& cancellation) const {
  // Declared ahead of the guard so that it outlives it. The step below assigns to this variable
  // and not to a local one, which is how the guard comes to cancel a refresh that was abandoned.
  runtime::Future<std::optional<std::shared_ptr<ptz::PTZState>>> pending;
  CancelOnExit<std::optional<std::shared_ptr<ptz::PTZState>>> cancelOnExit{pending};
  return waitStep("Could not " + operation + ": ", [&] {
    pending = controller.refreshPtzState(moveTimeout_).first();
    auto state = waitForFuture(pending, moveTimeout_, &cancellation);
    // There are two ways to have no state: the stream ended without a value, or the value is a
    // null pointer. The prefix is repeated in the text because waitStep lets capture exceptions
    // through without adding it.
    if (!state || !*state) throw PanoramaCaptureException("Could not " + operation + ": PTZ state is missing");
    return *state;
  });
}

input::VideoFramePtr PanoramaCaptureEngine::nextFrame(devices::VideoInputComponent& videoInput,
                                                      const PanoramaCaptureCancellation& cancellation) const {
  runtime::Future<std::optional<input::VideoFramePtr>> pending;
  CancelOnExit<std::optional<input::VideoFramePtr>> cancelOnExit{pending};
  return waitStep("Waiting for the next video frame timed out or failed: ", [&] {
    // Subscribes anew for each position and takes the first frame delivered. If the wait ends
    // early, the guard cancels the subscription.
    pending = videoInput.getVideoStream().first();
    auto frame = waitForFuture(pending, frameTimeout_, &cancellation);
    if (!frame || !*frame) throw PanoramaCaptureException("Video input emitted no frame");
    return *frame;
  });
}

void PanoramaCaptureEngine::restore(ptz::PTZController& controller, const geometry::PTZPosition& startingPosition) const {
  // Starting the move and waiting for it are handled separately, since just the second can run
  // into the time limit set here. An exception from this method replaces the sweep's own result or
  // failure.
  runtime::Future<void> pending;
  try {
    pending = controller.moveToPosition(startingPosition.pan(), startingPosition.tilt(), startingPosition.fov(), -1);
  } catch (const PanoramaCaptureException&) {
    throw;
  } catch (const std::exception& error) {
    throw PanoramaCaptureException("Restoring the starting PTZ position failed: " + failureText(error),
                                   std::current_exception());
  }
  try {
    // No cancellation is passed, because a cancelled capture would otherwise give up at the first
    // check and leave the camera where the sweep stopped.
    waitForFuture(pending, moveTimeout_, nullptr);
  } catch (const runtime::TimeoutError&) {
    // Must come before the general handler, which would catch the timeout first and report it as
    // an ordinary failure.
    throw PanoramaCaptureException("Restoring the starting PTZ position timed out", std::current_exception());
  } catch (const std::exception& error) {
    throw PanoramaCaptureException("Restoring the starting PTZ position failed: " + failureText(error),
                                   std::current_exception());
  }
}

}  // namespace tavo::panorama
