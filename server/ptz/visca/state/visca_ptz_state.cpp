/*
 * Keeps the last known raw values of a VISCA camera and lets callers wait for position reads.
 * Replies enter through apply, which stores them under the mutex and, once it is released,
 * announces changes on the update stream; pan/tilt and zoom replies also go to the successful-read
 * stream, changed or not. The read flags, times and counts are atomics outside the mutex, and the
 * two await methods decide from them whether a read is fresh or new.
 */
#include "ptz/visca/state/visca_ptz_state.h"

#include "ptz/ptz_logger.h"
#include "ptz/successful_ptz_read_awaiter.h"

namespace tavo::ptz::visca {

namespace {

// Handed to both waits next to the read stream, so their conditions are also checked as time
// passes.
constexpr std::chrono::milliseconds kReadPollInterval{10};

}  // namespace

// Returns whether the value differed from the stored one; an empty slot makes the first value a
// change. The lock ends with this call, so callers can announce afterwards: the mutex is not
// recursive, and a subscriber that called a getter during a locked announcement would deadlock.
template <typename T>
bool ViscaPTZState::store(std::optional<T>& slot, const T& value) {
  std::lock_guard lock(mutex_);
  if (slot && *slot == value) return false;
  slot.emplace(value);
  return true;
}

void ViscaPTZState::close() {
  successfulReads_.complete();
  PTZState::close();
}

// Never empty here: the raw positions start at 0, so there is a position to convert even before
// the first reply.
std::optional<geometry::PTZPosition> ViscaPTZState::getCurrentPosition() const {
  return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
}

// The limits are 14745.6 and 1638.4 raw steps, so tele begins at 14746 and wide ends at 1638.
bool ViscaPTZState::isCloseToZoomLimit(bool tele) const {
  auto zoom = getZoomPosition().zoom;
  return tele ? zoom >= 0.9 * kZoomRange : zoom <= 0.1 * kZoomRange;
}

void ViscaPTZState::setSpeeds(double pan, double tilt, double zoom) {
  panSpeed_.store(pan);
  tiltSpeed_.store(tilt);
  zoomSpeed_.store(zoom);
}

// The first matching kind wins, and an update of a kind not listed here is ignored without notice.
void ViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  // Null when no shared_ptr owns the state; changes are still stored and announced then, but no
  // successful read is published.
  auto self = weak_from_this().lock();
  if (auto* panTilt = dynamic_cast<const PanTiltPosition*>(&update)) {
    // Times go in before the flags because hasFreshSuccessfulPtzRead loads the flag first: whoever
    // sees the flag set by this reply also sees its time, not the one before it.
    panReadNanos_.store(receivedNanos);
    tiltReadNanos_.store(receivedNanos);
    panReadOk_.store(true);
    tiltReadOk_.store(true);
    panTiltReadCount_.fetch_add(1);
    bool changed;
    {
      std::lock_guard lock(mutex_);
      changed = !(panTilt_ == *panTilt);
      if (changed) panTilt_ = *panTilt;
    }
    if (changed) onUpdateState();
    // Published for an equal reply too: a camera standing still must be able to satisfy the waits.
    // Flags, times and counts are already stored, so a subscriber's check sees this reply.
    if (self) successfulReads_.publish(self);
  } else if (auto* zoom = dynamic_cast<const ZoomPosition*>(&update)) {
    zoomReadNanos_.store(receivedNanos);
    zoomReadOk_.store(true);
    zoomReadCount_.fetch_add(1);
    bool changed;
    {
      std::lock_guard lock(mutex_);
      changed = !(zoom_ == *zoom);
      if (changed) zoom_ = *zoom;
    }
    if (changed) onUpdateState();
    if (self) successfulReads_.publish(self);
  } else if (auto* focus = dynamic_cast<const FocusPosition*>(&update)) {
    // Focus and iris replies touch no read flag, time or count, so they never help a position wait
    // along.
    if (store(focusPosition_, *focus)) onUpdateState();
  } else if (auto* iris = dynamic_cast<const IrisPosition*>(&update)) {
    if (store(irisPosition_, *iris)) onUpdateState();
  } else if (auto* focusMode = dynamic_cast<const FocusMode*>(&update)) {
    if (store(focusMode_, *focusMode)) {
      ptzLogger().info("Focus mode updated: %s", focusMode->toString());
      onUpdateState();
    }
  } else if (auto* exposure = dynamic_cast<const AutoExposureMode*>(&update)) {
    if (store(autoExposureMode_, *exposure)) {
      ptzLogger().info("Auto exposure mode updated: %s", exposure->toString());
      onUpdateState();
    }
  } else if (auto* gain = dynamic_cast<const GainValue*>(&update)) {
    if (store(gainValue_, *gain)) {
      ptzLogger().info("Gain value updated: %s", gain->toString());
      onUpdateState();
    }
  } else if (auto* capability = dynamic_cast<const PanTiltCapability*>(&update)) {
    bool changed;
    {
      std::lock_guard lock(mutex_);
      // The capability starts at 24 and 23 instead of empty, so a first reply with just these
      // values is neither logged nor announced.
      changed = !(panTiltCapability_ == *capability);
      if (changed) panTiltCapability_ = *capability;
    }
    if (changed) {
      ptzLogger().info("Pan/tilt capability updated: %s", capability->toString());
      onUpdateState();
    }
  } else if (auto* info = dynamic_cast<const ViscaInfo*>(&update)) {
    if (store(viscaInfo_, *info)) {
      // Runs after store has released the mutex, so the vendor hook may call getViscaInfo, and
      // before the announcement, so subscribers already find what the hook derived from the new
      // identification.
      onViscaInfoChanged();
      onUpdateState();
    }
  }
}

// Clears only the flags; the times and counts stay, and the next pan/tilt reply sets the flags
// again.
void ViscaPTZState::markPanTiltReadFailed() {
  panReadOk_.store(false);
  tiltReadOk_.store(false);
}

void ViscaPTZState::markZoomReadFailed() {
  zoomReadOk_.store(false);
}

bool ViscaPTZState::hasFreshSuccessfulPtzRead(std::int64_t maxAgeNanos, std::int64_t now) const {
  // A read stamped later than `now` does not count as fresh, and an age of exactly maxAgeNanos
  // still does.
  auto fresh = [now, maxAgeNanos](const std::atomic<bool>& ok, const std::atomic<std::int64_t>& at) {
    if (!ok.load()) return false;
    auto readAt = at.load();
    // The unset time is the smallest value: now - readAt would overflow.
    return readAt != kNoRead && readAt <= now && now - readAt <= maxAgeNanos;
  };
  return fresh(panReadOk_, panReadNanos_) && fresh(tiltReadOk_, tiltReadNanos_) && fresh(zoomReadOk_, zoomReadNanos_);
}

runtime::Stream<ViscaPTZState::StatePtr> ViscaPTZState::awaitFreshSuccessfulPtzRead(std::chrono::nanoseconds maxAge,
                                                                                    const core::Stopwatch& clock,
                                                                                    std::chrono::nanoseconds timeout) {
  // Held weakly so that an unused or waiting stream does not keep the state alive. The clock is
  // captured by reference and must outlive the stream and its subscriptions.
  std::weak_ptr<PTZState> weak = weak_from_this();
  auto maxAgeNanos = maxAge.count();
  return runtime::Stream<StatePtr>([weak, maxAgeNanos, &clock, timeout](const runtime::SinkPtr<StatePtr>& sink) {
    auto self = std::static_pointer_cast<ViscaPTZState>(weak.lock());
    // A state that is gone by the time of subscription ends the stream without a value or an
    // error.
    if (!self) {
      sink->complete();
      return;
    }
    if (self->hasFreshSuccessfulPtzRead(maxAgeNanos, clock.nanoTime())) {
      sink->next(self);
      sink->complete();
      return;
    }
    // Reads the clock anew at each check, because a read that was fresh earlier can age out while
    // another axis is still awaited.
    std::function<bool(const StatePtr&)> isFresh = [maxAgeNanos, &clock](const StatePtr& state) {
      return std::static_pointer_cast<ViscaPTZState>(state)->hasFreshSuccessfulPtzRead(maxAgeNanos, clock.nanoTime());
    };
    std::function<StatePtr()> current = [weak] { return weak.lock(); };
    SuccessfulPtzReadAwaiter::await<StatePtr>(self->timer(), self->successfulReads(), kReadPollInterval, timeout,
                                              isFresh, current)
        .subscribeSink(sink);
  });
}

runtime::Stream<ViscaPTZState::StatePtr> ViscaPTZState::awaitNextSuccessfulPtzRead(std::chrono::nanoseconds timeout) {
  std::weak_ptr<PTZState> weak = weak_from_this();
  return runtime::Stream<StatePtr>([weak, timeout](const runtime::SinkPtr<StatePtr>& sink) {
    auto self = std::static_pointer_cast<ViscaPTZState>(weak.lock());
    if (!self) {
      sink->complete();
      return;
    }
    // Counted per subscription, not when the stream is created. With 30 pan/tilt and 0 zoom
    // replies so far, the wait needs counts of at least 31 and 1, in either order.
    auto panTiltStart = self->getPanTiltReadCount();
    auto zoomStart = self->getZoomReadCount();
    std::function<bool(const StatePtr&)> isNext = [panTiltStart, zoomStart](const StatePtr& state) {
      // `current` yields null once the state has been destroyed.
      if (!state) return false;
      auto visca = std::static_pointer_cast<ViscaPTZState>(state);
      return visca->getPanTiltReadCount() > panTiltStart && visca->getZoomReadCount() > zoomStart;
    };
    std::function<StatePtr()> current = [weak] { return weak.lock(); };
    SuccessfulPtzReadAwaiter::await<StatePtr>(self->timer(), self->successfulReads(), kReadPollInterval, timeout,
                                              isNext, current)
        .subscribeSink(sink);
  });
}

// This getter and those below return copies taken under the lock, so a caller can keep the result
// while apply replaces the stored value.
PanTiltPosition ViscaPTZState::getPanTiltPosition() const {
  std::lock_guard lock(mutex_);
  return panTilt_;
}

ZoomPosition ViscaPTZState::getZoomPosition() const {
  std::lock_guard lock(mutex_);
  return zoom_;
}

// Empty until the first such reply, as are the other optional getters.
std::optional<FocusPosition> ViscaPTZState::getFocusPosition() const {
  std::lock_guard lock(mutex_);
  return focusPosition_;
}

std::optional<FocusMode> ViscaPTZState::getFocusMode() const {
  std::lock_guard lock(mutex_);
  return focusMode_;
}

std::optional<ViscaInfo> ViscaPTZState::getViscaInfo() const {
  std::lock_guard lock(mutex_);
  return viscaInfo_;
}

std::optional<AutoExposureMode> ViscaPTZState::getAutoExposureMode() const {
  std::lock_guard lock(mutex_);
  return autoExposureMode_;
}

std::optional<IrisPosition> ViscaPTZState::getIrisPosition() const {
  std::lock_guard lock(mutex_);
  return irisPosition_;
}

std::optional<GainValue> ViscaPTZState::getGainValue() const {
  std::lock_guard lock(mutex_);
  return gainValue_;
}

PanTiltCapability ViscaPTZState::getPanTiltCapability() const {
  std::lock_guard lock(mutex_);
  return panTiltCapability_;
}

}  // namespace tavo::ptz::visca
