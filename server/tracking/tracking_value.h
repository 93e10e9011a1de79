#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::tracking {

// A double that follows a target at a rate per second: each update closes rate x elapsed seconds of the gap
// (all of it once that reaches 1). Tracked persons smooth their head height with it, directors their framing.
// Times are the caller's nanoseconds on the shared clock. Not synchronised: one owner updates it.
class AbstractTrackingValue {
 public:
  virtual ~AbstractTrackingValue() = default;

  // The first update takes the target as it is; a stamp before the previous one moves nothing and still becomes
  // the new reference.
  void update(double target, std::int64_t nanos);

  double value() const { return value_; }
  bool initialized() const { return initialized_; }
  std::int64_t lastUpdateNanos() const { return lastUpdateNanos_; }

  // "AbstractTrackingValue{value=1.5, initialized=true}"
  virtual std::string toString() const;
  // The rate per second to use for moving towards `target`.
  virtual double getFactor(double target) const = 0;

 private:
  double value_ = 0.0;
  std::int64_t lastUpdateNanos_ = -1;
  bool initialized_ = false;
};

// One fixed rate for every target.
class TrackingValue final : public AbstractTrackingValue {
 public:
  explicit TrackingValue(double factor) : factor_(factor) {}

  double getFactor(double) const override { return factor_; }

 private:
  double factor_;
};

// A faster or slower rate by whether the target is larger in magnitude than the value (speeding up) or not
// (slowing down, equal magnitudes included). Directors change both rates between updates.
class AsymmetricTrackingValue final : public AbstractTrackingValue {
 public:
  AsymmetricTrackingValue(double accelerationFactor, double decelerationFactor)
      : accelerationFactor_(accelerationFactor), decelerationFactor_(decelerationFactor) {}

  double getFactor(double target) const override;

  double accelerationFactor() const { return accelerationFactor_; }
  double decelerationFactor() const { return decelerationFactor_; }
  void setAccelerationFactor(double factor) { accelerationFactor_ = factor; }
  void setDecelerationFactor(double factor) { decelerationFactor_ = factor; }

  // "AsymmetricTrackingValue{accelerationFactor=1.5, decelerationFactor=6.0, value=0.0}"
  std::string toString() const override;

 private:
  double accelerationFactor_;
  double decelerationFactor_;
};

inline std::ostream& operator<<(std::ostream& out, const AbstractTrackingValue& value) {
  return out << value.toString();
}

}  // namespace tavo::tracking
