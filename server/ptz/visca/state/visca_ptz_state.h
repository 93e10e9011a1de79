#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "ptz/ptz_state.h"
#include "ptz/visca/client/commands/state_updates.h"

namespace tavo::ptz::visca {

// The live state of a VISCA camera: the raw positions its inquiries last gave and whether the latest pan,
// tilt and zoom reads succeeded. The camera's client applies every answer on the socket's receive thread and
// marks failed position reads; vendor states turn the raw positions into angles through their model's
// calibration values.
class ViscaPTZState : public PTZState {
 public:
  using PTZState::PTZState;

  static constexpr std::int64_t kNoRead = std::numeric_limits<std::int64_t>::min();
  // A read at most this old counts as fresh.
  static constexpr std::int64_t kFreshReadNanos = 1'500'000'000;

  // Applies an inquiry's result received at `nanoTime` and announces the state. Positions set their read
  // flags; other kinds are the vendor states' to handle.
  virtual void apply(const StateUpdate& update, std::int64_t nanoTime);

  void markPanTiltReadFailed();
  void markZoomReadFailed();
  // All three latest reads succeeded and none is older than 1.5 s at `now`.
  bool hasFreshSuccessfulPtzRead(std::int64_t now) const;

  std::optional<PanTiltPosition> getPanTiltPosition() const;
  std::optional<ZoomPosition> getZoomPosition() const;

 private:
  mutable std::mutex positionsMutex_;
  std::optional<PanTiltPosition> panTilt_;
  std::optional<ZoomPosition> zoom_;

  std::atomic<bool> panReadOk_{false};
  std::atomic<bool> tiltReadOk_{false};
  std::atomic<bool> zoomReadOk_{false};
  std::atomic<std::int64_t> panReadNanos_{kNoRead};
  std::atomic<std::int64_t> tiltReadNanos_{kNoRead};
  std::atomic<std::int64_t> zoomReadNanos_{kNoRead};
};

}  // namespace tavo::ptz::visca
