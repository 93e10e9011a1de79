#include "tracking/nominal_step_clock.h"

namespace tavo::tracking {

std::int32_t NominalStepClock::advance(std::int64_t frameNanos) {
  if (lastStepNanos_ == -1) {
    lastStepNanos_ = frameNanos;
    return 0;
  }
  std::int32_t emptySteps = 0;
  // More than one whole step behind: the nanosecond lost to rounding 1/30 s down is never counted as late.
  while (frameNanos - lastStepNanos_ > kStepNanos) {
    lastStepNanos_ += kStepNanos;
    ++emptySteps;
  }
  lastStepNanos_ += kStepNanos;
  return emptySteps;
}

}  // namespace tavo::tracking
