#pragma once

#include <cstdint>

namespace tavo::tracking {

// The fixed step rate of SORT: one step stands for 1/30 s whatever the frame rate, so the Kalman matrices stay
// constant. A frame that arrives more than one step late is preceded by one empty step (predict and age only)
// for each missing 1/30 s; frames that come faster let the clock run ahead until they fall behind it again.
// Not synchronised: the matcher that owns it runs under its tracker's lock.
class NominalStepClock {
 public:
  static constexpr std::int64_t kStepNanos = 33'333'333;

  // The number of empty steps to run before the step of a frame stamped `frameNanos`; the first frame starts the
  // clock and needs none.
  std::int32_t advance(std::int64_t frameNanos);

  // The nominal time of the last step, -1 before the first frame.
  std::int64_t lastStepNanos() const { return lastStepNanos_; }

 private:
  std::int64_t lastStepNanos_ = -1;
};

}  // namespace tavo::tracking
