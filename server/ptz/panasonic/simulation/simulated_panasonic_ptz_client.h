#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/stopwatch.h"
#include "ptz/panasonic/panasonic_ptz_client.h"

namespace tavo::ptz::panasonic::simulation {

// A Panasonic camera in process: answers the CGI texts of position queries, absolute pan/tilt and zoom
// moves and pan/tilt and zoom drives from a small motion model on `clock`, and "ER1:" + text to everything
// else. The dummy speed calibration measures it like a real camera; on a simulated clock it runs without
// waiting. Every position move takes one second; a drive moves (speed - 50) x 50 raw units a second for pan
// and tilt, x 30 for zoom, within the axis's range. Like a real camera, speeds above 50 lower the raw pan and
// tilt (positive angles lie below 0x8000) and raise the zoom.
class SimulatedPanasonicPTZClient final : public PanasonicPTZClient {
 public:
  explicit SimulatedPanasonicPTZClient(core::Stopwatch& clock) : clock_(clock) {}

  // Answers at once: the zoom-compensation and speed-mode echoes, else "ER1:" + text. `res` is not looked at.
  runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t res) override;
  // Throws std::invalid_argument "res must be 1" for another `res`. The stream runs the command at each
  // subscription; a setting whose fields are missing or not numbers fails it and changes nothing.
  runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t res) override;

  std::int32_t getPan() const;
  std::int32_t getTilt() const;
  std::int32_t getZoom() const;
  void beginMovingToPanAndTilt(std::int32_t pan, std::int32_t tilt);
  void beginMovingToZoom(std::int32_t zoom);
  void setPanAndTiltSpeed(std::int32_t panSpeed, std::int32_t tiltSpeed);
  void setZoomSpeed(std::int32_t speed);

 private:
  struct Axis {
    std::int32_t min;
    std::int32_t max;
    std::int32_t unitsPerStep;  // raw units a second for each speed step away from 50
    std::int32_t sense;         // +1: speeds above 50 raise the raw value
    std::int64_t startNanos = -1;
    std::int32_t start;
    std::int32_t speed = 50;
    std::int32_t target = -1;  // -1: driving at `speed`, else a position move

    std::int32_t positionAt(std::int64_t now) const;
  };

  std::string handle(const std::string& cmd);

  core::Stopwatch& clock_;
  mutable std::mutex mutex_;
  Axis pan_{0x2D09, 0xD2F5, 50, -1, -1, 0x8000};
  Axis tilt_{0x5555, 0x8E38, 50, -1, -1, 0x8000};
  Axis zoom_{0x555, 0xFFF, 30, 1, -1, 0x555};
};

}  // namespace tavo::ptz::panasonic::simulation
