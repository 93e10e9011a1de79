#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error_episode.h"
#include "ptz/ptz_logger.h"
#include "ptz/ptz_state.h"
#include "ptz/sony/sony_cgi_client.h"
#include "ptz/sony/sony_cgi_records.h"
#include "ptz/sony/sony_model.h"
#include "runtime/broadcaster.h"

namespace tavo::ptz::sony {

// The live state of a Sony camera over CGI: polled with the "ptzf" inquiry (one in flight), identified with the
// "system" inquiry, raw values turned into angles through the model's tables. Speeds are the ones the
// controller last commanded, pan and tilt in radians per second.
class SonyPTZState : public PTZState {
 public:
  using StatePtr = std::shared_ptr<PTZState>;

  SonyPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer, std::shared_ptr<SonyCGIClient> client);

  // PTZState
  ConnectionState getConnectionState() const override { return connectionState_.load(); }
  // The last failed inquiry's error while DISCONNECTED.
  std::optional<std::string> getConnectionProblem() const override;
  void close() override;
  std::optional<geometry::PTZPosition> getCurrentPosition() const override { return currentPosition(); }
  double getHorizontalFOV() const override { return currentPosition().fov(); }
  // "Unknown" until the system reply; then the model name it reported (none when it had none).
  std::optional<std::string> getModelName() const override;
  double getPanAngle() const override { return currentPosition().pan(); }
  geometry::PTZPosition getPanTiltFov() const override { return currentPosition(); }
  double getPanSpeed() const override { return panSpeed_.load(); }
  double getTiltAngle() const override { return currentPosition().tilt(); }
  double getTiltSpeed() const override { return tiltSpeed_.load(); }
  double getZoomSpeed() const override { return zoomSpeed_.load(); }
  bool isCloseToZoomLimit(bool tele) const override;

  // One position inquiry, unless one is under way.
  void updatePTZFInfo();
  // The system inquiry when subscribed; completes also when it fails (the camera then counts as disconnected).
  runtime::Stream<std::monostate> updateSystemInfo();
  // The state after a successful read that follows subscription; asks for one at once.
  runtime::Stream<StatePtr> refreshPTZFInfo(std::chrono::nanoseconds timeout);

  void setConnectionState(ConnectionState state) { connectionState_.store(state); }
  void setSpeeds(double pan, double tilt, double zoom);
  geometry::PTZPosition currentPosition() const;
  SonyModel getModel() const { return model_.load(); }
  std::shared_ptr<const CalibrationValues> getModelValues() const { return infoOf(getModel()).values; }
  std::optional<SonySystemInfo> getSystemInfo() const;
  std::optional<SonyPTZFInfo> getPtzfInfo() const;
  std::int64_t getReadCount() const { return readCount_.load(); }

  // 70 degrees: what a camera shows before its first reply.
  static constexpr double kInitialFov = 1.2217304763960306;

 private:
  void onPtzfReply(const std::string& reply);
  void onPtzfFailure(std::exception_ptr error);
  void requestSystemInfo(std::function<void()> done);
  void setProblem(std::optional<std::string> problem);

  const std::shared_ptr<SonyCGIClient> client_;
  std::atomic<bool> ptzfUpdateRunning_{false};
  std::atomic<bool> systemInquiryRunning_{false};
  runtime::Broadcaster<StatePtr> reads_;
  std::atomic<ConnectionState> connectionState_{ConnectionState::DISCONNECTED};
  mutable std::mutex mutex_;
  std::optional<SonySystemInfo> systemInfo_;
  std::optional<SonyPTZFInfo> ptzfInfo_;
  std::optional<std::string> problem_;
  // The poll runs every second: a camera that is away would log a line each time.
  core::ErrorEpisode ptzfFailures_{ptzLogger(), "PTZF inquiry failed: "};
  core::ErrorEpisode systemFailures_{ptzLogger(), "System inquiry failed: ", core::ErrorEpisode::Level::WARN};
  geometry::PTZPosition currentPosition_{0.0, 0.0, kInitialFov};
  std::atomic<SonyModel> model_{SonyModel::DEFAULT};
  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};
  std::atomic<std::int64_t> readCount_{0};
};

}  // namespace tavo::ptz::sony
