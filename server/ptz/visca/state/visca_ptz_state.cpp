#include "ptz/visca/state/visca_ptz_state.h"

namespace tavo::ptz::visca {

void ViscaPTZState::apply(const StateUpdate& update, std::int64_t nanoTime) {
  if (auto* panTilt = dynamic_cast<const PanTiltPosition*>(&update)) {
    {
      std::lock_guard lock(positionsMutex_);
      panTilt_ = *panTilt;
    }
    panReadNanos_.store(nanoTime, std::memory_order_release);
    tiltReadNanos_.store(nanoTime, std::memory_order_release);
    panReadOk_.store(true, std::memory_order_release);
    tiltReadOk_.store(true, std::memory_order_release);
  } else if (auto* zoom = dynamic_cast<const ZoomPosition*>(&update)) {
    {
      std::lock_guard lock(positionsMutex_);
      zoom_ = *zoom;
    }
    zoomReadNanos_.store(nanoTime, std::memory_order_release);
    zoomReadOk_.store(true, std::memory_order_release);
  }
  onUpdateState();
}

void ViscaPTZState::markPanTiltReadFailed() {
  panReadOk_.store(false, std::memory_order_release);
  tiltReadOk_.store(false, std::memory_order_release);
}

void ViscaPTZState::markZoomReadFailed() {
  zoomReadOk_.store(false, std::memory_order_release);
}

bool ViscaPTZState::hasFreshSuccessfulPtzRead(std::int64_t now) const {
  auto fresh = [now](const std::atomic<bool>& ok, const std::atomic<std::int64_t>& at) {
    if (!ok.load(std::memory_order_acquire)) return false;
    auto readAt = at.load(std::memory_order_acquire);
    return readAt != kNoRead && now - readAt <= kFreshReadNanos;
  };
  return fresh(panReadOk_, panReadNanos_) && fresh(tiltReadOk_, tiltReadNanos_) && fresh(zoomReadOk_, zoomReadNanos_);
}

std::optional<PanTiltPosition> ViscaPTZState::getPanTiltPosition() const {
  std::lock_guard lock(positionsMutex_);
  return panTilt_;
}

std::optional<ZoomPosition> ViscaPTZState::getZoomPosition() const {
  std::lock_guard lock(positionsMutex_);
  return zoom_;
}

}  // namespace tavo::ptz::visca
