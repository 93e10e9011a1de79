#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/mutex.h"
#include "ptz/canon/canon_ptz_client.h"
#include "ptz/canon/canon_stream_reader.h"
#include "ptz/canon/canon_values.h"
#include "ptz/ptz_state.h"
#include "runtime/broadcaster.h"
#include "runtime/thread.h"

namespace tavo::ptz::canon {

// The live state of one Canon camera, fed by the information stream it pushes: connect() starts a reader
// thread of the state's own, which holds the stream open, turns each item into angles, field of view, gain,
// model and limits and publishes changes. A stream that ends after delivering is reopened at once; one that
// cannot be opened, or ends before any item, is retried after a pause (1 s, doubling up to 10 s), so a
// rebooting camera comes back and one that hangs up at once is not hammered. The controller records the
// speeds it commands. Every field is atomic; readers may see fields of different items.
class CanonPTZState : public PTZState {
 public:
  static constexpr std::chrono::seconds kFirstRetryPause{1};
  static constexpr std::chrono::seconds kLongestRetryPause{10};
  static constexpr std::chrono::milliseconds kReadPollInterval{10};

  CanonPTZState(std::shared_ptr<CanonPTZClient> client, runtime::ScheduledExecutor& timer, core::Stopwatch& clock);
  ~CanonPTZState() override;

  // Opens the stream on the reader thread; while one is open, makes it reconnect at once. Raises nothing.
  void connect();
  // The state once pan, tilt and zoom have each been received again after the subscription; fails with
  // runtime::TimeoutError after `timeout`.
  runtime::Stream<std::shared_ptr<PTZState>> awaitNextSuccessfulPtzRead(std::chrono::nanoseconds timeout);

  std::int32_t getMaxZoomSpeed() const { return maxZoomSpeed_.load(); }
  double getGain() const { return gain_.load(); }
  // Announces nothing.
  void setSpeeds(double pan, double tilt, double zoom);
  std::optional<WBMode> getWhiteBalanceMode() const;

  // PTZState
  ConnectionState getConnectionState() const override { return connectionState_.load(); }
  // Ends both streams and the reader thread (joined); no reconnect follows.
  void close() override;
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getHorizontalFOV() const override { return fov_.load(); }
  std::optional<std::string> getModelName() const override;
  double getPanAngle() const override { return pan_.load(); }
  double getPanSpeed() const override { return panSpeed_.load(); }
  double getTiltAngle() const override { return tilt_.load(); }
  double getTiltSpeed() const override { return tiltSpeed_.load(); }
  double getZoomSpeed() const override { return zoomSpeed_.load(); }
  // At most 12.43 degrees towards tele, at least 66.27 towards wide, in the camera's hundredths of a degree.
  bool isCloseToZoomLimit(bool tele) const override;

  // One item of the stream. Throws for a value its key cannot take (no number, a focus out of range, an
  // unknown white balance); the reader logs and skips it.
  void update(const CanonStreamReader::KeyValuePair& item);
  void onItem(const CanonStreamReader::KeyValuePair& item);

  std::int64_t getPanReadCount() const { return panReadCount_.load(); }
  std::int64_t getTiltReadCount() const { return tiltReadCount_.load(); }
  std::int64_t getZoomReadCount() const { return zoomReadCount_.load(); }
  // The state after every pan, tilt or zoom item, changed or not.
  runtime::Stream<std::shared_ptr<PTZState>> getReadStream() const { return reads_.stream(); }

 private:
  void readLoop();
  // Waits `pause` unless a connect() or close() comes first.
  void pauseBeforeRetry(std::chrono::nanoseconds pause);
  void storeAngle(std::atomic<double>& field, std::atomic<std::int64_t>& count, const std::string& value);
  void setSpeedStopped(std::atomic<double>& speed, const std::string& status);

  const std::shared_ptr<CanonPTZClient> client_;
  runtime::Broadcaster<std::shared_ptr<PTZState>> reads_;

  std::atomic<ConnectionState> connectionState_{ConnectionState::DISCONNECTED};
  std::atomic<double> pan_{0.0};
  std::atomic<double> tilt_{0.0};
  std::atomic<double> fov_{0.0};
  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};
  std::atomic<double> gain_{0.0};
  std::atomic<std::int32_t> maxZoomSpeed_{15};
  std::atomic<int> whiteBalance_{-1};  // a WBMode, -1 before the first
  std::atomic<std::int64_t> panReadCount_{0};
  std::atomic<std::int64_t> tiltReadCount_{0};
  std::atomic<std::int64_t> zoomReadCount_{0};

  mutable core::Mutex mutex_;
  std::string modelName_ TAVO_GUARDED_BY(mutex_) = "UNKNOWN";
  std::shared_ptr<CanonStreamReader> reader_ TAVO_GUARDED_BY(mutex_);
  bool reconnectNow_ TAVO_GUARDED_BY(mutex_) = false;
  std::condition_variable_any wake_;
  runtime::Thread thread_;
  std::atomic<std::thread::id> readerThread_{};
};

}  // namespace tavo::ptz::canon
