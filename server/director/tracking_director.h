#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/shared_slot.h"
#include "core/stopwatch.h"
#include "director/area_limiter.h"
#include "director/panic_behavior.h"
#include "director/tracking_director_configuration.h"
#include "live/state_streaming_service.h"
#include "ptz/ptz_movement.h"
#include "ptz/stateful_ptz_controller.h"
#include "tracking/tracker.h"

namespace tavo::director {

// The root of every director: only whether it may move the camera.
class Director {
 public:
  virtual ~Director() = default;

  virtual void setPaused(bool paused, bool stopMovement) {
    static_cast<void>(stopMovement);
    paused_.store(paused);
  }
  bool isPaused() const { return paused_.load(); }

 protected:
  std::atomic<bool> paused_{false};
};

// The common engine of the directors that follow a tracked subject with continuous speeds: once per tracker
// update it checks that the camera may be commanded, refreshes the border brake, lets the subclass track the
// subject or fall back on a weaker estimate, and when both fail hands the camera to a panic behaviour. After a
// panic the first movements are capped so the camera does not jerk when the subject is found again.
//
// Threads: update runs on the device's tracker-update thread. setPaused and setConfig come from the component's
// threads; they only swap atomics and a settings snapshot that the next update reads, and never wait on a camera.
class TrackingDirector : public Director {
 public:
  using Configuration = director::TrackingDirectorConfiguration;

  static constexpr std::int64_t kPanicCapNanos = 1'500'000'000;

  TrackingDirector(core::Stopwatch& stopwatch, std::shared_ptr<const Configuration> config, std::int64_t deviceId,
                   live::StateStreamingService& stateStreamingService,
                   PanicBehaviorFactory panicBehaviorFactory = defaultPanicBehaviorFactory());

  void update(const tracking::Tracker* tracker, ptz::StatefulPTZController* controller);
  void setPaused(bool paused, bool stopMovement) override;
  // Caps the pan-tilt speed after a panic, keeping the direction; the cap ends more than 1.5 s after the panic
  // began, but only after it was applied once.
  ptz::PTZMovement limitMovementAfterPanic(const ptz::PTZMovement& movement, std::int64_t now);

  std::shared_ptr<const Configuration> config() const { return config_.load(); }
  void setConfig(std::shared_ptr<const Configuration> config) { config_.store(std::move(config)); }
  double panicSpeedLimit() const { return panicSpeedLimit_; }
  bool isPanicking() const { return panicBehavior_ != nullptr; }
  AreaLimiter& areaLimiter() { return areaLimiter_; }

 protected:
  // Follows the subject; true when this update was handled.
  virtual bool tryTracking(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                           std::int64_t now) = 0;
  // Moves on a weaker estimate; true when handled.
  virtual bool tryFallback(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                           std::int64_t now) = 0;
  virtual ptz::PTZMovement getLastMovement() const = 0;
  virtual bool isManuallyDeselected(const tracking::Tracker* tracker) const = 0;
  // Runs on the thread that pauses.
  virtual void onPaused() = 0;

  // The subject's tracking point velocity at the last successful tracking step; tracker-update thread only.
  double targetVelocityX_ = 0.0;
  double targetVelocityY_ = 0.0;

 private:
  void panic(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, const Configuration& config,
             std::int64_t now);

  core::Stopwatch& stopwatch_;
  PanicBehaviorFactory panicBehaviorFactory_;
  AreaLimiter areaLimiter_;
  core::SharedSlot<std::shared_ptr<const Configuration>> config_;
  std::atomic<bool> stopPending_{false};

  // Tracker-update thread only.
  std::unique_ptr<PanicBehavior> panicBehavior_;
  double panicSpeedLimit_ = 0.0;
  std::int64_t panicStartedAt_ = 0;
  bool deselectionStopped_ = false;  // the stop of the current manual deselection is sent
};

}  // namespace tavo::director
