#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/error_episode.h"
#include "ptz/panasonic/calibration/values/panasonic_ptz_model.h"
#include "ptz/panasonic/commands/panasonic_commands.h"
#include "ptz/panasonic/panasonic_ptz_client.h"
#include "ptz/ptz_state.h"
#include "runtime/broadcaster.h"

namespace tavo::ptz::panasonic {

// A poll met a model whose position the camera cannot be asked for.
class UnsupportedCameraModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The live state of one Panasonic camera. The camera reports nothing by itself, so the controller's poll
// task asks it for its position (one query in flight at most, at most every half second once nothing changed
// for a second) and the velocity strategy records the speeds it commands. Raw values are kept as the camera
// counts them and converted on every read with the model's tables. Replies arrive on the HTTP client's
// thread; every field is atomic.
class PanasonicPTZState : public PTZState {
 public:
  static constexpr std::int64_t kIdleAfterNanos = 1'000'000'001;
  static constexpr std::int64_t kIdlePollNanos = 500'000'000;
  static constexpr std::chrono::milliseconds kRefreshTick{10};

  PanasonicPTZState(PanasonicPTZModel model, core::Stopwatch& clock, runtime::ScheduledExecutor& timer);

  // PTZState
  ConnectionState getConnectionState() const override { return connectionState_.load(); }
  // Ends the read stream, then the update stream.
  void close() override;
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getHorizontalFOV() const override;
  // "AW_UE150", with " (hanging)" for a hanging camera.
  std::optional<std::string> getModelName() const override;
  double getPanAngle() const override;
  double getPanSpeed() const override;
  double getTiltAngle() const override;
  double getTiltSpeed() const override;
  // A 16:9 picture.
  double getVerticalFOV() const override;
  double getZoomSpeed() const override;
  bool isCloseToZoomLimit(bool tele) const override;
  void onUpdateState() override;

  // One poll: nothing while one is in flight; unless `force`, nothing either while the state has been idle
  // for a second and the last poll started less than half a second ago. Throws UnsupportedCameraModelError
  // "Unsupported camera model: AK_UB300" for a model without a position query.
  void update(PanasonicPTZClient& client, bool force);
  // The state once a pan/tilt read and a zoom read newer than the subscription have both succeeded; fails
  // with runtime::TimeoutError after `timeout`. Forces a poll at subscription.
  runtime::Stream<std::shared_ptr<PTZState>> refresh(std::chrono::nanoseconds timeout,
                                                     std::shared_ptr<PanasonicPTZClient> client);

  // Commanded speeds, stored as raw speeds; a change is announced.
  void setPanSpeed(double radPerSecond);
  void setTiltSpeed(double radPerSecond);
  void setZoomSpeed(double normalized);
  void setConnectionState(ConnectionState state);
  // Set by the controller once the camera told them; announce nothing.
  void setModel(PanasonicPTZModel model) { model_.store(model); }
  void setInstallPosition(commands::InstallPosition position) { installPosition_.store(position); }

  PanasonicPTZModel getModel() const { return model_.load(); }
  commands::InstallPosition getInstallPosition() const { return installPosition_.load(); }
  std::int32_t getRawPan() const { return rawPan_.load(); }
  std::int32_t getRawTilt() const { return rawTilt_.load(); }
  std::int32_t getRawZoom() const { return rawZoom_.load(); }
  std::int32_t getRawPanSpeed() const { return rawPanSpeed_.load(); }
  std::int32_t getRawTiltSpeed() const { return rawTiltSpeed_.load(); }
  std::int32_t getRawZoomSpeed() const { return rawZoomSpeed_.load(); }
  std::int64_t getPanTiltReadCount() const { return panTiltReadCount_.load(); }
  std::int64_t getZoomReadCount() const { return zoomReadCount_.load(); }
  std::int64_t getLastStateChangeNanos() const { return lastStateChangeNanos_.load(); }
  // Receives the state after every successful read, changed or not.
  runtime::Stream<std::shared_ptr<PTZState>> getReadStream() const { return reads_.stream(); }

 private:
  std::shared_ptr<PanasonicPTZState> self();
  void sendConveniencePtzCommand(PanasonicPTZClient& client);
  void sendSeparatePtzCommands(PanasonicPTZClient& client);
  // Stores what a query read; true when a value differed.
  bool store(std::atomic<std::int32_t>& field, std::int32_t value);
  void setRawSpeed(std::atomic<std::int32_t>& field, std::int32_t raw);

  std::atomic<std::int32_t> rawPan_{0x8000};
  std::atomic<std::int32_t> rawTilt_{0x8000};
  std::atomic<std::int32_t> rawZoom_{0x555};
  std::atomic<std::int32_t> rawPanSpeed_{50};
  std::atomic<std::int32_t> rawTiltSpeed_{50};
  std::atomic<std::int32_t> rawZoomSpeed_{50};
  std::atomic<commands::InstallPosition> installPosition_{commands::InstallPosition::DESKTOP};
  std::atomic<PanasonicPTZModel> model_;
  std::atomic<ConnectionState> connectionState_{ConnectionState::CONNECTING};
  std::atomic<std::int32_t> pendingPolls_{0};
  std::atomic<bool> queryPanTiltNext_{false};
  std::atomic<std::int64_t> panTiltReadCount_{0};
  std::atomic<std::int64_t> zoomReadCount_{0};
  std::atomic<std::int64_t> lastStateChangeNanos_;
  std::atomic<std::int64_t> lastPollNanos_;
  // Polls run many times a second: a camera that has gone would log a line each time.
  core::ErrorEpisode stateFailures_;
  core::ErrorEpisode panTiltFailures_;
  core::ErrorEpisode zoomFailures_;
  runtime::Broadcaster<std::shared_ptr<PTZState>> reads_;
};

}  // namespace tavo::ptz::panasonic
