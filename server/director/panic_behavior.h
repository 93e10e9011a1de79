#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/stopwatch.h"
#include "director/area_limiter.h"
#include "geometry/framing_enums.h"
#include "ptz/ptz_movement.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/future.h"
#include "tracking/tracker.h"

namespace tavo::director {

// What a tracking director does with the camera while it has lost its subject: started once with the last
// movement, then updated on every tracker update until the subject is found again. Each panic gets a fresh one.
// Runs on the tracker-update thread only.
class PanicBehavior {
 public:
  virtual ~PanicBehavior() = default;

  virtual void onLostTarget(const ptz::PTZMovement& lastMovement) = 0;
  virtual void update(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, bool zoomBlocked) = 0;
};

// Lets the camera run on its last command for a second, then stops it once.
class DoNothingPanicBehavior final : public PanicBehavior {
 public:
  explicit DoNothingPanicBehavior(core::Stopwatch& stopwatch) : stopwatch_(stopwatch) {}

  void onLostTarget(const ptz::PTZMovement& lastMovement) override;
  void update(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, bool zoomBlocked) override;

 private:
  core::Stopwatch& stopwatch_;
  std::int64_t lostAt_ = -1;
  bool stopped_ = false;
};

// Sends the camera home more than 1.5 s after the loss, unless it is there; after a completed return it looks
// again more than 3 s later.
class ReturnToHomePanicBehavior final : public PanicBehavior {
 public:
  explicit ReturnToHomePanicBehavior(core::Stopwatch& stopwatch) : stopwatch_(stopwatch) {}

  void onLostTarget(const ptz::PTZMovement& lastMovement) override;
  void update(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, bool zoomBlocked) override;

 private:
  core::Stopwatch& stopwatch_;
  std::optional<runtime::Future<void>> pendingReturn_;
  std::int64_t lostAt_ = -1;
};

// Keeps 110 % of the last pan and tilt for a grace second while zooming out, then lets pan fall to 30 % and tilt
// to 8 % per second; the zoom-out goes on, everything braked at the borders.
class SlowlyStopAndZoomOutPanicBehavior final : public PanicBehavior {
 public:
  // The widened single-precision -0.3 of the zoom-out.
  static constexpr double kZoomOutSpeed = static_cast<double>(-0.3f);

  SlowlyStopAndZoomOutPanicBehavior(core::Stopwatch& stopwatch, AreaLimiter& areaLimiter)
      : stopwatch_(stopwatch), areaLimiter_(areaLimiter) {}

  void onLostTarget(const ptz::PTZMovement& lastMovement) override;
  void update(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, bool zoomBlocked) override;

 private:
  core::Stopwatch& stopwatch_;
  AreaLimiter& areaLimiter_;
  double panSpeed_ = 0.0;
  double tiltSpeed_ = 0.0;
  std::int64_t lostAt_ = -1;
};

using PanicBehaviorFactory =
    std::function<std::unique_ptr<PanicBehavior>(geometry::PanicBehaviorType, core::Stopwatch&, AreaLimiter&)>;

// One behaviour per type; the directors' only factory.
const PanicBehaviorFactory& defaultPanicBehaviorFactory();

}  // namespace tavo::director
