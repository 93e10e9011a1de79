#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/stopwatch.h"
#include "geometry/border.h"
#include "geometry/ptz_position.h"
#include "ptz/focus.h"
#include "ptz/ptz_enums.h"
#include "ptz/single_streams.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"

namespace tavo::ptz {

// The live state of one camera: where it points, how fast it moves, whether it is connected, its last focus.
// Each camera kind fills it from its own reads and publishes it on the update stream whenever what it reports
// changed; directors, presets, panorama capture and the REST view read it from any thread. Always held by a
// std::shared_ptr (the update stream carries that pointer).
class PTZState : public std::enable_shared_from_this<PTZState> {
 public:
  // How far a state is from somewhere, in squared radians.
  using DistanceFunction = std::function<double(const PTZState&)>;

  static constexpr double kDefaultAspectRatio = 16.0 / 9.0;

  // `clock` gives the focus times; `timer` runs the settle delays and time limits of the waits below.
  PTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer);
  virtual ~PTZState();
  PTZState(const PTZState&) = delete;
  PTZState& operator=(const PTZState&) = delete;

  virtual ConnectionState getConnectionState() const = 0;
  // Why the camera is DISCONNECTED, when the state knows (the last failed request); none otherwise.
  virtual std::optional<std::string> getConnectionProblem() const { return std::nullopt; }
  // Completes the update stream, then publishes nothing more. Overrides end by calling this.
  virtual void close();
  // None while the camera has not reported a position.
  virtual std::optional<geometry::PTZPosition> getCurrentPosition() const = 0;
  virtual double getFrameAspectRatio() const { return kDefaultAspectRatio; }
  virtual double getHorizontalFOV() const = 0;
  // None when the camera kind has no model name (yet).
  virtual std::optional<std::string> getModelName() const = 0;
  virtual double getPanAngle() const = 0;
  // getPanAngle(), getTiltAngle() and getHorizontalFOV() in one read, for a caller that needs all three: a camera
  // kind that keeps them under one lock takes it once.
  virtual geometry::PTZPosition getPanTiltFov() const {
    return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
  }
  // Current speeds in the unit of the camera kind (normalised for VISCA, radians per second for others).
  virtual double getPanSpeed() const = 0;
  virtual double getTiltAngle() const = 0;
  virtual double getTiltSpeed() const = 0;
  virtual double getVerticalFOV() const;
  virtual double getZoomSpeed() const = 0;
  // With `tele`, whether the zoom is near its tele end; otherwise near its wide end.
  virtual bool isCloseToZoomLimit(bool tele) const = 0;
  // Publishes this state unless it is closed.
  virtual void onUpdateState();
  virtual std::string toString() const;

  // Hot: each subscriber sees what is published after it subscribed, and one that is still busy keeps only
  // the newest state. Completes when the state closes.
  runtime::Stream<std::shared_ptr<PTZState>> getUpdateStream() const;
  // How many follow the update stream now.
  std::size_t updateSubscriberCount() const { return updates_.subscriberCount(); }

  // Completes once the camera no longer approaches: at once when closer than `tolerance`, else at the first
  // published state whose distance shrank by less than `tolerance` since the previous one (or that is within
  // it). States during `settle` are not looked at; a silent camera ends the wait `limit` after `settle`, a
  // closed one right after it. Never fails.
  Completion untilNoLongerApproximating(DistanceFunction distance, double tolerance,
                                        std::optional<std::chrono::nanoseconds> settle, std::chrono::nanoseconds limit);
  // Completes at the first item of `stream` that arrives after `settle`, when it ends, or `limit` after
  // `settle` without an item.
  Completion watchForItem(runtime::Stream<std::shared_ptr<PTZState>> stream,
                          std::optional<std::chrono::nanoseconds> settle, std::chrono::nanoseconds limit);

  // Records a focus the camera reported; publishes only when it differs from the previous one.
  void updateFocus(std::shared_ptr<const Focus> focus);
  std::shared_ptr<const FocusUpdate> getLatestFocusUpdate() const { return latestFocus_.load(); }
  // Nanoseconds since the latest focus update; 0 before the first.
  std::int64_t getFocusUpdateAgeNanos() const;

  bool isClosed() const { return closed_.load(); }

  // When a viewer last read the state (wall clock); cameras that read their focus only on demand poll it while
  // this is recent. None before the first read.
  void recordFocusRequest(std::chrono::system_clock::time_point at);
  std::optional<std::chrono::system_clock::time_point> getLastFocusRequest() const;

  // The squared distance of a state from (pan, tilt, fov).
  static DistanceFunction ptzDistance(double pan, double tilt, double fov);

 protected:
  core::Stopwatch& clock() const { return clock_; }
  runtime::ScheduledExecutor& timer() const { return timer_; }

 private:
  core::Stopwatch& clock_;
  runtime::ScheduledExecutor& timer_;
  runtime::Broadcaster<std::shared_ptr<PTZState>> updates_;
  std::atomic<std::shared_ptr<const FocusUpdate>> latestFocus_;
  std::atomic<bool> closed_{false};
  // Nanoseconds since the epoch; kNoFocusRequest before the first.
  static constexpr std::int64_t kNoFocusRequest = INT64_MIN;
  std::atomic<std::int64_t> lastFocusRequestNanos_{kNoFocusRequest};
};

// The edge of the camera's current picture towards `border`, in radians: pan -/+ half the horizontal field of
// view for LEFT/RIGHT, tilt +/- half the vertical one for TOP/BOTTOM. What a learned border limit stores.
double pictureEdge(const PTZState& state, geometry::Border border);

}  // namespace tavo::ptz
