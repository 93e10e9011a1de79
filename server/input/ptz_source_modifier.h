#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "input/frame_cropper.h"
#include "input/video_frame.h"

namespace tavo::input {

// A digital pan-tilt-zoom stage on a device's video: every frame of the video input component passes through
// modify(), which yields the window of a simulated camera position that moves with the frames' timestamps.
// The simulated crop camera drives it from other threads; each field is atomic on its own, so a command takes
// full effect from the next frame on. At rest the window is the whole picture.
class PTZSourceModifier {
 public:
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 5.0;

  // Advances the position to the frame's timestamp and answers the window as a frame of the same timestamp,
  // sharing the incoming pixels.
  input::VideoFramePtr modify(const input::VideoFramePtr& frame);

  // Stops any continuous movement and starts a move towards the position at `speed` (0 to 1).
  void stopAndMoveTo(double pan, double tilt, double zoom, double speed);
  // How many seconds stopAndMoveTo() with these arguments takes from where the window stands now: its slowest
  // axis at the preset rates times `speed`. Infinite at speed 0.
  double presetMoveSeconds(double pan, double tilt, double zoom, double speed) const;
  // A continuous movement of the simulated camera: commanded speeds, leaving any preset move.
  void setSpeeds(double panSpeed, double tiltSpeed, double zoomSpeed);
  // Back to the whole picture with no commanded movement; the current speeds ramp down by themselves.
  void reset();

  double panPos() const { return panPos_.load(); }
  double tiltPos() const { return tiltPos_.load(); }
  double zoomPos() const { return zoomPos_.load(); }
  double currentPanSpeed() const { return currentPanSpeed_.load(); }
  double currentTiltSpeed() const { return currentTiltSpeed_.load(); }
  double currentZoomSpeed() const { return currentZoomSpeed_.load(); }
  // How fast the window moved in the last step: the current speeds, but what a limit let through while it holds
  // the window (zero against it), and during a move to a preset what each axis went at on its way to its
  // target (zero once there). The camera state reports these.
  double windowPanSpeed() const { return windowPanSpeed_.load(); }
  double windowTiltSpeed() const { return windowTiltSpeed_.load(); }
  double windowZoomSpeed() const { return windowZoomSpeed_.load(); }
  bool isMovingToPreset() const { return movingToPreset_.load(); }
  std::int64_t lastTimestamp() const { return lastTimestamp_.load(); }
  // Size of the last incoming frame; -1 before the first.
  int frameWidth() const { return frameWidth_.load(); }
  int frameHeight() const { return frameHeight_.load(); }

  std::string toString() const;

 private:
  void freeStep(double dt);
  void presetStep(double dt);

  FrameCropper frameCropper_;
  std::atomic<double> currentPanSpeed_{0.0};
  std::atomic<double> currentTiltSpeed_{0.0};
  std::atomic<double> currentZoomSpeed_{0.0};
  std::atomic<double> windowPanSpeed_{0.0};
  std::atomic<double> windowTiltSpeed_{0.0};
  std::atomic<double> windowZoomSpeed_{0.0};
  std::atomic<double> panPos_{0.0};
  std::atomic<double> tiltPos_{0.0};
  std::atomic<double> zoomPos_{kMinZoom};
  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};
  std::atomic<double> targetPan_{0.0};
  std::atomic<double> targetTilt_{0.0};
  std::atomic<double> targetZoom_{kMinZoom};
  std::atomic<double> presetSpeed_{1.0};
  std::atomic<std::int64_t> lastTimestamp_{-1};
  std::atomic<int> frameWidth_{-1};
  std::atomic<int> frameHeight_{-1};
  std::atomic<bool> movingToPreset_{false};
};

}  // namespace tavo::input
