/*
 * Moves a value towards its target by a share of the gap that grows with the time since the last
 * update, at a rate the subclass supplies through getFactor().
 */
#include "tracking/tracking_value.h"

#include <cmath>

#include "core/java_text.h"

namespace tavo::tracking {

void AbstractTrackingValue::update(double target, std::int64_t nanos) {
  if (!initialized_) {
    value_ = target;
    initialized_ = true;
    lastUpdateNanos_ = nanos;
    return;
  }
  const auto elapsed = static_cast<double>(nanos - lastUpdateNanos_);
  // getFactor() is asked before the value moves, so an asymmetric rate compares the target with
  // the old value. For example, 100 ms at rate 1.5 gives 0.15.
  double alpha = elapsed * getFactor(target) / 1'000'000'000.0;
  // NaN stays NaN.
  if (alpha < 0.0) alpha = 0.0;
  // Without this bound a long pause between updates would overshoot the target.
  if (alpha > 1.0) alpha = 1.0;
  value_ = value_ + alpha * (target - value_);
  lastUpdateNanos_ = nanos;
}

std::string AbstractTrackingValue::toString() const {
  return core::RecordText("AbstractTrackingValue", '{', '}')
      .add("value", value_)
      .add("initialized", initialized_)
      .str();
}

double AsymmetricTrackingValue::getFactor(double target) const {
  return std::abs(target) > std::abs(value()) ? accelerationFactor_ : decelerationFactor_;
}

std::string AsymmetricTrackingValue::toString() const {
  return core::RecordText("AsymmetricTrackingValue", '{', '}')
      .add("accelerationFactor", accelerationFactor_)
      .add("decelerationFactor", decelerationFactor_)
      .add("value", value())
      .str();
}

}  // namespace tavo::tracking
