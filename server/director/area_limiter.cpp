/*
 * Slows camera movements so that the edges of the picture stop at configured borders. update
 * stores the camera state and limits and turns them into one distance per side; limit then scales
 * pan, tilt and zoom by those stored distances, so update has to run before each limit call for
 * the braking to match the current picture. Each side also remembers its last multiplier and the
 * time it was set, which lets the brake loosen gradually across calls.
 */
#include "director/area_limiter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "director/director_logger.h"

namespace tavo::director {
namespace {

using geometry::Border;

constexpr double kMinSpeed = 0.005;
// Serves two purposes: the change in distance that update ignores as noise, and the gap at or
// below which a border counts as reached.
constexpr double kMinDistance = 0.0001;
constexpr double kReleasePerSecond = 0.5;
constexpr Border kBorders[] = {Border::LEFT, Border::RIGHT, Border::TOP, Border::BOTTOM};

}  // namespace

AreaLimiter::AreaLimiter(live::StateStreamingService& stateStreamingService, core::Stopwatch& stopwatch,
                         std::int64_t deviceId)
    : stateStreamingService_(stateStreamingService), stopwatch_(stopwatch), deviceId_(deviceId) {}

void AreaLimiter::update(std::shared_ptr<const ptz::PTZState> state,
                         std::shared_ptr<const geometry::BorderLimits> limits) {
  state_ = std::move(state);
  const bool changed = limits != borderLimits_;
  // The old snapshot is released only here, after the comparison, so its address is never reused for a new one.
  borderLimits_ = std::move(limits);
  // Without limits or state no distance can be computed, so the sides keep their old values.
  // Removing the limits is still published once, and repeated null updates stay silent.
  if (borderLimits_ == nullptr || state_ == nullptr) {
    if (changed) publish();
    return;
  }
  bool moved = false;
  for (const Border border : kBorders) {
    const double distance = getRelativeDistance(border, *state_, *borderLimits_);
    // A picture without a field of view gives no distance: the side keeps what it had.
    if (std::isnan(distance)) continue;
    Side& side = sides_[index(border)];
    if (std::abs(distance - side.distance) > kMinDistance) moved = true;
    side.distance = distance;
  }
  if (changed || moved) publish();
}

ptz::PTZMovement AreaLimiter::limit(const ptz::PTZMovement& movement) {
  if (borderLimits_ == nullptr) {
    directorLogger().debug("No border limits set, movement is not limited.");
    return movement;
  }
  // Checked after the limits on purpose: with no fence, a movement passes through even if no state
  // was ever given.
  if (state_ == nullptr)
    throw std::logic_error("PTZ state must be set using update method before calling limit method.");
  const std::int64_t now = stopwatch_.nanoTime();
  double pan = movement.panSpeed();
  double tilt = movement.tiltSpeed();
  double zoom = movement.zoomSpeed();
  Side& left = sides_[index(Border::LEFT)];
  Side& right = sides_[index(Border::RIGHT)];
  Side& top = sides_[index(Border::TOP)];
  Side& bottom = sides_[index(Border::BOTTOM)];
  // A side brakes only movement towards itself, so the camera can always leave a border at full
  // speed. With the right edge 0.1 away, pan 0.25 gets the multiplier 0.1 / 0.25 = 0.4 and becomes
  // 0.1.
  if (pan < 0 && left.distance < kBrakingDistance) pan *= brake(pan, left, now);
  if (pan > 0 && right.distance < kBrakingDistance) pan *= brake(pan, right, now);
  if (tilt < 0 && bottom.distance < kBrakingDistance) tilt *= brake(tilt, bottom, now);
  if (tilt > 0 && top.distance < kBrakingDistance) tilt *= brake(tilt, top, now);
  // Zooming out widens the picture on all sides at once, so the closest border decides. Zoom -0.5
  // with the nearest gap at 0.05 becomes -0.05, and at or past a border it becomes 0.
  const double nearest = std::min({left.distance, right.distance, top.distance, bottom.distance});
  if (zoom < 0 && nearest < kBrakingDistance) {
    if (std::abs(zoom) < kMinSpeed || nearest <= 0) {
      zoom = 0;
    } else {
      zoom = -std::min(std::abs(zoom), nearest);
    }
  }
  return {pan, tilt, zoom};
}

double AreaLimiter::brake(double speed, Side& side, std::int64_t now) const {
  // The elapsed time runs from this side's last braking, not from the last limit call. A side left
  // alone for two seconds may therefore release fully, as 2 * 0.5 covers the whole range from 0 to
  // 1.
  side.multiplier = getSpeedMultiplier(speed, side.distance, side.multiplier, now - side.brakedAt);
  side.brakedAt = now;
  return side.multiplier;
}

// Leaves the stored limits and distances alone, so a later update that sees a change publishes the
// brakes again.
void AreaLimiter::hideBorders() {
  stateStreamingService_.sendState(live::BorderBrakeStateDto::empty(deviceId_));
}

void AreaLimiter::publish() {
  const auto& s = sides_;
  stateStreamingService_.sendState(live::BorderBrakeStateDto::fromRelativeDistances(
      deviceId_, borderLimits_ != nullptr, s[index(Border::TOP)].distance, s[index(Border::RIGHT)].distance,
      s[index(Border::BOTTOM)].distance, s[index(Border::LEFT)].distance));
}

double AreaLimiter::getBorderDirection(Border border, const ptz::PTZState& state) {
  return ptz::pictureEdge(state, border);
}

double AreaLimiter::getRelativeDistance(Border border, const ptz::PTZState& state,
                                        const geometry::BorderLimits& limits) {
  // Looks ahead along the current zoom: at zoom speed 1 the picture is taken as 0.8 times as wide,
  // at -1 as 1.25 times.
  const double f = std::pow(0.8, state.getZoomSpeed());
  switch (border) {
    case Border::LEFT:
      // The angle from the picture's centre to the border, in picture widths, less the half
      // picture between centre and edge. Pan 0, a border 0.6 away and a width of 1 give 0.1; an
      // edge past its border gives a negative value.
      return (state.getPanAngle() - limits.leftBorder()) / (state.getHorizontalFOV() * f) - 0.5;
    case Border::RIGHT:
      return (limits.rightBorder() - state.getPanAngle()) / (state.getHorizontalFOV() * f) - 0.5;
    case Border::TOP:
      return (limits.topBorder() - state.getTiltAngle()) / (state.getVerticalFOV() * f) - 0.5;
    case Border::BOTTOM:
      return (state.getTiltAngle() - limits.bottomBorder()) / (state.getVerticalFOV() * f) - 0.5;
  }
  return 1.0;
}

double AreaLimiter::getSpeedMultiplier(double speed, double distance, double previousMultiplier,
                                       std::int64_t elapsedNanos) {
  if (std::abs(speed) < kMinSpeed) return 0;
  if (distance <= kMinDistance) return 0;
  const double target = std::abs(speed) > std::abs(distance) ? std::abs(distance) / std::abs(speed) : 1.0;
  // Only loosening is rate limited. From 0.4 towards 0.76 after 200 ms the result is 0.4 + 0.5 *
  // 0.2 = 0.5. A negative previous multiplier skips the ramp, so the first braking takes its
  // target directly.
  if (target > previousMultiplier && previousMultiplier >= 0) {
    return previousMultiplier +
           std::min(kReleasePerSecond * static_cast<double>(elapsedNanos) / 1e9, target - previousMultiplier);
  }
  return target;
}

}  // namespace tavo::director
