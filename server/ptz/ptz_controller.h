#pragma once

#include <concepts>
#include <optional>

#include "geometry/ptz_position.h"
#include "ptz/ptz_movement.h"
#include "ptz/single_streams.h"
#include "runtime/future.h"

namespace tavo::ptz {

class Capability;

// The camera-control interface that every camera kind implements. Directors, presets, panorama capture and
// the REST layer drive cameras only through it; none of them knows the camera kind. Callable from several
// threads at once. Failures of the camera are logged by the implementation, not raised, unless it says so.
//
// Angles are radians, fov the horizontal field of view; continuous speeds are normalised, positive to the
// right, up and towards tele.
class PTZController {
 public:
  virtual ~PTZController() = default;

  // None when the camera has no home position configured.
  virtual std::optional<geometry::PTZPosition> getHomePosition() const = 0;
  // The smallest zoom speed the camera counts as a real zoom move.
  virtual double getMinZoomSpeed() const { return 0.0; }
  // True during an absolute move of the controller's own; directors send no continuous moves meanwhile.
  virtual bool isBusyWithAction() = 0;
  // Already running; completes when the camera has stopped approaching the target. `speed` is -1 for the
  // camera's default, else 0 to 1. A move the controller does not send (the camera is not connected or busy, or
  // its kind has no absolute moves) fails at once with MoveNotSentError (ptz/move_not_sent_error.h).
  virtual runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) = 0;
  // Where moveToPosition with this target takes the camera: the target, or the nearest position the camera's
  // limits allow where it clamps the move. Kinds that do not know their limits answer the target.
  virtual geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const {
    return geometry::PTZPosition(pan, tilt, fov);
  }
  // An absolute move to the home position (or the camera's default one) at the default speed.
  virtual runtime::Future<void> returnToDefaultPosition() = 0;
  virtual Completion setAutoFocus(bool enabled) = 0;
  // Focuses on a point of the picture (fractions of its width and height); ignored where unsupported.
  virtual void setAutoFocusCoordinates(double x, double y) = 0;
  // Decibels, or none for the camera's automatic gain. Cameras without gain control (or without automatic
  // gain, for none) send nothing and complete at once.
  virtual Completion setGain(std::optional<double> gain) = 0;
  // Starts, changes or stops (0, 0, 0) a continuous move.
  virtual void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) = 0;

  void setMovement(const PTZMovement& movement) {
    setMovement(movement.panSpeed(), movement.tiltSpeed(), movement.zoomSpeed());
  }

  // The camera's capability T (ptz/ptz_capabilities.h), or null when its kind has none. Valid while the
  // controller lives.
  template <std::derived_from<Capability> T>
  T* capability() {
    return dynamic_cast<T*>(this);
  }
};

}  // namespace tavo::ptz
