/*
 * Keeps a camera's last reported values up to date from its information stream. A reader thread
 * loops over connecting, reading and pausing, and hands each item through onItem() to update(),
 * which converts the text, stores it and announces changes. Angle items also raise a read count
 * and are published to the read stream, on which awaitNextSuccessfulPtzRead() waits. connect() and
 * close() steer the thread from outside through the current reader, a flag and a condition
 * variable, with the mutex guarding the reader and the flag.
 */
#include "ptz/canon/canon_ptz_state.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/interruption.h"
#include "core/logging.h"
#include "core/value_hash.h"
#include "ptz/successful_ptz_read_awaiter.h"

namespace tavo::ptz::canon {
namespace {

// Turns the camera's hundredths of a degree into radians: an item of 2864 becomes 28.64 degrees,
// about 0.49986 rad.
constexpr double kHundredthDegree = 0.01 * std::numbers::pi / 180.0;
constexpr double kTeleLimit = 1243;  // hundredths of a degree
constexpr double kWideLimit = 6627;

const core::Logger& logger() {
  static const core::Logger instance("tavo.ptz.canon.CanonPTZState");
  return instance;
}

// The whole text must be one 32-bit number. Empty text, a leading space or plus sign, trailing
// characters as in "12a" and values out of range all throw.
std::int32_t integerOf(const std::string& value) {
  std::int32_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
    throw std::invalid_argument("Not a whole number: \"" + value + "\"");
  }
  return number;
}

// Bit patterns, so that NaN counts as unchanged.
bool changes(const std::atomic<double>& field, double value) {
  return !core::sameValue(field.load(), value);
}

}  // namespace

CanonPTZState::CanonPTZState(std::shared_ptr<CanonPTZClient> client, runtime::ScheduledExecutor& timer,
                             core::Stopwatch& clock)
    : PTZState(clock, timer), client_(std::move(client)) {}

CanonPTZState::~CanonPTZState() {
  close();
}

// The first call starts the thread. Later calls close the current reader, which ends its run, and
// set the flag, which cuts short a pause before the next try.
void CanonPTZState::connect() {
  if (isClosed()) return;
  core::MutexLock lock(mutex_);
  if (!thread_.joinable()) {
    thread_ = runtime::Thread("canon-state", [this] { readLoop(); });
    return;
  }
  reconnectNow_ = true;
  if (reader_) reader_->close();
  wake_.notify_all();
}

void CanonPTZState::readLoop() {
  // Lets close() recognise a call made on this very thread, which must not join itself.
  readerThread_ = std::this_thread::get_id();
  auto stop = core::currentStopToken();
  std::chrono::nanoseconds pause = kFirstRetryPause;
  while (!isClosed() && !stop.stop_requested()) {
    logger().info("Connecting (ptz state)");
    connectionState_.store(ConnectionState::CONNECTING);
    onUpdateState();
    auto reader = std::make_shared<CanonStreamReader>(client_);
    {
      core::MutexLock lock(mutex_);
      reader_ = reader;
      // Cleared with each new reader, so an old connect() request does not cancel a later pause.
      reconnectNow_ = false;
    }
    bool opened = false;
    std::int64_t items = 0;
    try {
      reader->run(
          [&] {
            opened = true;
            logger().info("Connecting completed (ptz state)");
          },
          [&](const CanonStreamReader::KeyValuePair& item) {
            ++items;
            onItem(item);
          },
          stop);
      // After close() the loop leaves without touching the connection state, which close() sets
      // itself.
      if (isClosed() || stop.stop_requested()) break;
      // A reader closed by connect() is a wanted restart, so no disconnection is announced; the
      // loop goes straight on to connecting.
      if (!reader->isClosed()) {
        connectionState_.store(ConnectionState::DISCONNECTED);
        onUpdateState();
        logger().info("Input stream closed. Reconnecting...");
      }
    } catch (const std::exception& error) {
      if (isClosed() || stop.stop_requested()) break;
      connectionState_.store(ConnectionState::DISCONNECTED);
      if (!opened) {
        logger().warn("Failed to connect to CanonPTZ: %s", error.what());
        logger().info("Connecting completed (ptz state)");
      } else {
        logger().error("Error reading input stream. Reconnecting...: %s", error.what());
        onUpdateState();
      }
    }
    // Only a delivered item proves the stream works. Opening alone does not reset the pause, so a
    // camera that accepts and then hangs up still meets growing pauses of 1, 2, 4, 8 and then 10
    // s.
    if (items > 0) {
      pause = kFirstRetryPause;
      continue;
    }
    pauseBeforeRetry(pause);
    pause = std::min<std::chrono::nanoseconds>(pause * 2, kLongestRetryPause);
  }
}

void CanonPTZState::pauseBeforeRetry(std::chrono::nanoseconds pause) {
  core::MutexLock lock(mutex_);
  try {
    // The flag is set under the same mutex, so a connect() that came just before this wait is
    // noticed too.
    core::waitUntilInterruptible(wake_, lock.native(), core::deadlineAfter(pause),
                                 [this]() TAVO_REQUIRES(mutex_) { return reconnectNow_; });
  } catch (const core::InterruptedError&) {
    // close(): the loop ends at its next check
  }
}

// The state is marked closed before the reader is closed; in the other order the loop could take
// the ended stream for a loss and reconnect. The steps after the first block run on every call, so
// a second close() still waits for the thread.
void CanonPTZState::close() {
  if (!isClosed()) {
    reads_.complete();
    PTZState::close();
  }
  connectionState_.store(ConnectionState::DISCONNECTED);
  {
    core::MutexLock lock(mutex_);
    if (reader_) reader_->close();
    wake_.notify_all();
  }
  thread_.requestStop();
  if (std::this_thread::get_id() != readerThread_.load()) thread_.join();
}

// A stream nobody has subscribed to does not keep the state alive, and completes empty once the
// state is gone. The counts are taken at subscription and all three must rise: from 4, 4 and 7 the
// wait ends at 5, 5 and 8 or more. Since unchanged angles are counted too, a camera standing still
// also satisfies it.
runtime::Stream<std::shared_ptr<PTZState>> CanonPTZState::awaitNextSuccessfulPtzRead(std::chrono::nanoseconds timeout) {
  std::weak_ptr<PTZState> weak = shared_from_this();
  return runtime::Stream<std::shared_ptr<PTZState>>(
      [weak, timeout](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
        auto state = std::static_pointer_cast<CanonPTZState>(weak.lock());
        if (!state) {
          sink->complete();
          return;
        }
        auto pans = state->getPanReadCount();
        auto tilts = state->getTiltReadCount();
        auto zooms = state->getZoomReadCount();
        SuccessfulPtzReadAwaiter::await<std::shared_ptr<PTZState>>(
            state->timer(), state->getReadStream(), kReadPollInterval, timeout,
            [state, pans, tilts, zooms](const std::shared_ptr<PTZState>&) {
              return state->getPanReadCount() > pans && state->getTiltReadCount() > tilts &&
                     state->getZoomReadCount() > zooms;
            },
            [weak] { return weak.lock(); })
            .subscribeSink(sink);
      });
}

// Pan and tilt also fall back to 0 when the camera reports that axis stopped; the zoom speed
// changes only here.
void CanonPTZState::setSpeeds(double pan, double tilt, double zoom) {
  panSpeed_.store(pan);
  tiltSpeed_.store(tilt);
  zoomSpeed_.store(zoom);
}

std::optional<WBMode> CanonPTZState::getWhiteBalanceMode() const {
  int mode = whiteBalance_.load();
  return mode < 0 ? std::nullopt : std::optional(static_cast<WBMode>(mode));
}

// Never empty: before the first items it holds zeros, so the connection state has to tell whether
// the values mean anything.
std::optional<geometry::PTZPosition> CanonPTZState::getCurrentPosition() const {
  return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
}

std::optional<std::string> CanonPTZState::getModelName() const {
  core::MutexLock lock(mutex_);
  return modelName_;
}

bool CanonPTZState::isCloseToZoomLimit(bool tele) const {
  double hundredths = getHorizontalFOV() * 180.0 / std::numbers::pi * 100.0;
  return tele ? hundredths <= kTeleLimit : hundredths >= kWideLimit;
}

// Items arriving after close() are dropped, so they cannot turn the state back to connected. The
// connection is marked before the update because even an item with an unusable value shows that
// the camera is there.
void CanonPTZState::onItem(const CanonStreamReader::KeyValuePair& item) {
  if (isClosed()) return;
  connectionState_.store(ConnectionState::CONNECTED);
  update(item);
}

void CanonPTZState::storeAngle(std::atomic<double>& field, std::atomic<std::int64_t>& count, const std::string& value) {
  // Parsed first, so a bad value throws before the angle, the count or the read stream is touched.
  double angle = integerOf(value) * kHundredthDegree;
  if (changes(field, angle)) {
    field.store(angle);
    onUpdateState();
  }
  // The count rises after the angle is stored and before publishing, because the waiting side
  // compares counts when it is told of a read and then uses the angles.
  count.fetch_add(1);
  reads_.publish(shared_from_this());
}

// Only status 0 matters, and only while a speed is set, so repeated reports of a resting axis
// announce nothing.
void CanonPTZState::setSpeedStopped(std::atomic<double>& speed, const std::string& status) {
  if (status == "0" && speed.load() != 0.0) {
    speed.store(0.0);
    onUpdateState();
  }
}

void CanonPTZState::update(const CanonStreamReader::KeyValuePair& item) {
  const auto& [key, value] = item;
  if (key == "c.1.pan") {
    storeAngle(pan_, panReadCount_, value);
  } else if (key == "c.1.tilt") {
    storeAngle(tilt_, tiltReadCount_, value);
  } else if (key == "c.1.zoom") {
    storeAngle(fov_, zoomReadCount_, value);
  } else if (key == "c.1.me.gain") {
    double gain = integerOf(value) * 0.1;
    if (changes(gain_, gain)) {
      gain_.store(gain);
      onUpdateState();
    }
  } else if (key == "c.1.type") {
    {
      core::MutexLock lock(mutex_);
      modelName_ = value;
    }
    // Announced after the lock is released, since a listener may ask for the model name, which
    // takes the same mutex.
    onUpdateState();
  } else if (key == "c.1.zoom.speed.max") {
    auto maximum = integerOf(value);
    maxZoomSpeed_.store(maximum);
    logger().info("Camera has a maximum zoom speed of %d!", maximum);
  } else if (key == "c.1.pan.status") {
    setSpeedStopped(panSpeed_, value);
  } else if (key == "c.1.tilt.status") {
    setSpeedStopped(tiltSpeed_, value);
  } else if (key == "c.1.wb") {
    whiteBalance_.store(static_cast<int>(wbModeFromValue(value)));
  } else if (key == "c.1.focus.value") {
    // The result is not kept; the call serves to reject a value that is no number or out of range.
    // The iris and kelvin items below are likewise only checked to be whole numbers.
    CanonFocus::toNormalizedPosition(integerOf(value));
  } else if (key == "c.1.me.iris" || key == "c.1.me.iris.min" || key == "c.1.me.iris.max" || key == "c.1.wb.kelvin") {
    integerOf(value);
  } else if (key != "c.1.focus") {
    TAVO_LOG_DEBUG(logger(), "Received unknown item: %s", item.toString());
  }
}

}  // namespace tavo::ptz::canon
