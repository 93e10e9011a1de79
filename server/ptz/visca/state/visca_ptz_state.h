#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "ptz/calibration_values.h"
#include "ptz/ptz_state.h"
#include "ptz/visca/client/commands/state_updates.h"
#include "runtime/broadcaster.h"

namespace tavo::ptz::visca {

// The live state of a VISCA camera: the raw positions and settings its inquiries last gave, whether the latest
// pan, tilt and zoom reads succeeded, the connection and the speeds the controller last commanded. The
// camera's client applies every answer on the socket's receive thread and marks failed position reads; vendor
// states turn the raw positions into angles through their model's calibration values.
class ViscaPTZState : public PTZState {
 public:
  using StatePtr = std::shared_ptr<PTZState>;

  static constexpr std::int64_t kNoRead = std::numeric_limits<std::int64_t>::min();
  // A read at most this old counts as fresh.
  static constexpr std::int64_t kFreshReadNanos = 1'500'000'000;

  using PTZState::PTZState;

  // PTZState
  ConnectionState getConnectionState() const override { return connectionState_.load(); }
  // Completes the successful-read stream, then the update stream.
  void close() override;
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getPanSpeed() const override { return panSpeed_.load(); }
  double getTiltSpeed() const override { return tiltSpeed_.load(); }
  double getZoomSpeed() const override { return zoomSpeed_.load(); }
  // Within 10 % of the 16384 raw zoom steps of the chosen end.
  bool isCloseToZoomLimit(bool tele) const override;

  // Folds an inquiry's result received at `receivedNanos` into the state and announces what changed. Vendor
  // states take their own kinds first and pass everything else here.
  virtual void apply(const StateUpdate& update, std::int64_t receivedNanos);
  // The camera model's tables; every command is built from them. Replaced as a whole, never changed in place.
  virtual std::shared_ptr<const CalibrationValues> getModelValues() const = 0;

  // Written by the controller, which announces the state afterwards.
  void setConnectionState(ConnectionState state) {
    if (state == ConnectionState::CONNECTED) everConnected_.store(true);
    connectionState_.store(state);
  }
  // Whether the camera ever answered a handshake: one that never did was not lost, it never answered.
  bool hasEverConnected() const { return everConnected_.load(); }
  void setSpeeds(double pan, double tilt, double zoom);

  void markPanTiltReadFailed();
  void markZoomReadFailed();
  // Pan, tilt and zoom were each last read successfully, no longer than `maxAgeNanos` before `now`.
  bool hasFreshSuccessfulPtzRead(std::int64_t maxAgeNanos, std::int64_t now) const;
  bool hasFreshSuccessfulPtzRead(std::int64_t now) const { return hasFreshSuccessfulPtzRead(kFreshReadNanos, now); }

  // The state once every read is fresh on `clock` (at once when it is already), failing with
  // runtime::TimeoutError after `timeout`. Deferred to subscription.
  runtime::Stream<StatePtr> awaitFreshSuccessfulPtzRead(std::chrono::nanoseconds maxAge, const core::Stopwatch& clock,
                                                        std::chrono::nanoseconds timeout);
  // The state once both a pan/tilt and a zoom reply arrived after subscription.
  runtime::Stream<StatePtr> awaitNextSuccessfulPtzRead(std::chrono::nanoseconds timeout);
  // Each pan/tilt or zoom position reply, changed or not.
  runtime::Stream<StatePtr> successfulReads() const { return successfulReads_.stream(); }

  PanTiltPosition getPanTiltPosition() const;
  ZoomPosition getZoomPosition() const;
  std::optional<FocusPosition> getFocusPosition() const;
  std::optional<FocusMode> getFocusMode() const;
  std::optional<ViscaInfo> getViscaInfo() const;
  std::optional<AutoExposureMode> getAutoExposureMode() const;
  std::optional<IrisPosition> getIrisPosition() const;
  std::optional<GainValue> getGainValue() const;
  PanTiltCapability getPanTiltCapability() const;
  std::int64_t getPanTiltReadCount() const { return panTiltReadCount_.load(); }
  std::int64_t getZoomReadCount() const { return zoomReadCount_.load(); }

  // Raw zoom steps of a VISCA camera's whole range.
  static constexpr double kZoomRange = 16384.0;

 protected:
  // Called after a different identification was stored, before the state is announced.
  virtual void onViscaInfoChanged() = 0;

 private:
  template <typename T>
  bool store(std::optional<T>& slot, const T& value);

  mutable std::mutex mutex_;
  PanTiltPosition panTilt_{0, 0};
  ZoomPosition zoom_{0};
  std::optional<FocusPosition> focusPosition_;
  std::optional<FocusMode> focusMode_;
  std::optional<ViscaInfo> viscaInfo_;
  std::optional<AutoExposureMode> autoExposureMode_;
  std::optional<IrisPosition> irisPosition_;
  std::optional<GainValue> gainValue_;
  PanTiltCapability panTiltCapability_{24, 23};

  std::atomic<ConnectionState> connectionState_{ConnectionState::DISCONNECTED};
  std::atomic<bool> everConnected_{false};
  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};

  runtime::Broadcaster<StatePtr> successfulReads_;
  std::atomic<std::int64_t> panTiltReadCount_{0};
  std::atomic<std::int64_t> zoomReadCount_{0};
  std::atomic<bool> panReadOk_{false};
  std::atomic<bool> tiltReadOk_{false};
  std::atomic<bool> zoomReadOk_{false};
  std::atomic<std::int64_t> panReadNanos_{kNoRead};
  std::atomic<std::int64_t> tiltReadNanos_{kNoRead};
  std::atomic<std::int64_t> zoomReadNanos_{kNoRead};
};

}  // namespace tavo::ptz::visca
