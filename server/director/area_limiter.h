#pragma once

#include <cstdint>
#include <memory>

#include "core/stopwatch.h"
#include "geometry/border.h"
#include "geometry/border_limits.h"
#include "live/state_streaming_service.h"
#include "ptz/ptz_movement.h"
#include "ptz/ptz_state.h"

namespace tavo::director {

// The soft fence of a tracking director: before each step it learns how far each edge of the current picture is
// from its border (in picture widths or heights), and brakes movements towards a border closer than a fifth of a
// picture so that the edge glides to a stop there; zooming out near a border is braked too. It publishes how hard
// each border brakes for the browser.
//
// Threads: update and limit run on the device's tracker-update thread; hideBorders only sends a message and may
// come from any thread.
class AreaLimiter {
 public:
  static constexpr double kBrakingDistance = 0.2;

  AreaLimiter(live::StateStreamingService& stateStreamingService, core::Stopwatch& stopwatch, std::int64_t deviceId);

  // `limits` is compared by identity: a new settings snapshot counts as a change even with equal borders. Null
  // means no fence.
  void update(std::shared_ptr<const ptz::PTZState> state, std::shared_ptr<const geometry::BorderLimits> limits);
  // The braked movement; unchanged without limits. Throws std::logic_error before the first update with a state.
  ptz::PTZMovement limit(const ptz::PTZMovement& movement);
  void hideBorders();

  // The angle of the current picture edge on that side.
  static double getBorderDirection(geometry::Border border, const ptz::PTZState& state);
  // The gap between that edge of the picture the camera is about to have and its border, in pictures.
  static double getRelativeDistance(geometry::Border border, const ptz::PTZState& state,
                                    const geometry::BorderLimits& limits);
  // The factor for a speed towards a border `distance` away: capped at the distance itself, released by at most
  // 0.5 per second from `previousMultiplier` (-1: none yet), tightened at once.
  static double getSpeedMultiplier(double speed, double distance, double previousMultiplier, std::int64_t elapsedNanos);

  double distance(geometry::Border border) const { return sides_[index(border)].distance; }

 private:
  struct Side {
    double distance = 1.0;
    double multiplier = -1.0;
    std::int64_t brakedAt = 0;
  };

  static std::size_t index(geometry::Border border) { return static_cast<std::size_t>(border); }
  double brake(double speed, Side& side, std::int64_t now) const;
  void publish();

  live::StateStreamingService& stateStreamingService_;
  core::Stopwatch& stopwatch_;
  const std::int64_t deviceId_;

  // Tracker-update thread only.
  std::shared_ptr<const ptz::PTZState> state_;
  std::shared_ptr<const geometry::BorderLimits> borderLimits_;
  Side sides_[4];  // in Border order
};

}  // namespace tavo::director
