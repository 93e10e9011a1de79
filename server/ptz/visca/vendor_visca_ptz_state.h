#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "ptz/ptz_logger.h"
#include "ptz/visca/state/visca_ptz_state.h"
#include "ptz/zoom_pt_interpolator.h"

namespace tavo::ptz::visca {

// The state of a vendor whose angles are its model values applied to the last raw replies.
class ModelViscaPTZState : public ViscaPTZState {
 public:
  using ViscaPTZState::ViscaPTZState;

  double getHorizontalFOV() const override { return getModelValues()->fovFromRawPosition(getZoomPosition().zoom); }
  double getPanAngle() const override { return getModelValues()->panFromRawPosition(getPanTiltPosition().pan); }
  double getTiltAngle() const override { return getModelValues()->tiltFromRawPosition(getPanTiltPosition().tilt); }
};

// The white-balance mode a vendor decodes from the camera's replies: none until the first one.
template <class Mode>
class WhiteBalanceSlot {
 public:
  using Decoder = std::optional<Mode> (*)(int);

  explicit WhiteBalanceSlot(Decoder decode) : decode_(decode) {}

  // For a white-balance reply, stores its decoded mode; a change (to or from none too) is logged and announced.
  void apply(const StateUpdate& update, PTZState& state) {
    const auto* encoded = dynamic_cast<const EncodedWhiteBalanceMode*>(&update);
    if (encoded == nullptr) return;
    auto mode = decode_(encoded->p);
    {
      std::lock_guard lock(mutex_);
      if (mode == mode_) return;
      mode_ = mode;
    }
    ptzLogger().info("White balance mode updated: %s", encoded->toString());
    state.onUpdateState();
  }

  std::optional<Mode> get() const {
    std::lock_guard lock(mutex_);
    return mode_;
  }

 private:
  const Decoder decode_;
  mutable std::mutex mutex_;
  std::optional<Mode> mode_;
};

// A zoom x speed-step table as the vendors' generated tables hold it.
struct ZoomSpeedTable {
  std::vector<double> rawZooms;
  std::vector<double> rawValues;
  std::vector<std::vector<double>> curves;

  ZoomPTInterpolator interpolator() const { return ZoomPTInterpolator(rawZooms, rawValues, curves); }
};

// The mode at position `value` of a vendor's table of modes in VISCA order, none outside it.
template <class Mode, std::size_t N>
std::optional<Mode> modeAt(const Mode (&modes)[N], int value) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) return std::nullopt;
  return modes[value];
}

}  // namespace tavo::ptz::visca
