/*
 * Feeds the clock lists of frame times and checks how many empty steps each frame needs and where
 * the clock then stands.
 */
#include "tracking/nominal_step_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavo::tracking {
namespace {

TEST(NominalStepClockTest, EmptyStepsPerFrame) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> frames;
    std::vector<std::int32_t> emptySteps;
  };
  // At 15 frames a second, the frame at 66'666'667 finds the clock two steps behind; its own step
  // moves the clock to 99'999'999. The next frame is then 33'333'335 ahead, one empty step, and so
  // on.
  const Case cases[] = {
      {"first frame", {5'000}, {0}},
      {"one nominal step later", {0, 33'333'333}, {0, 0}},
      {"one nanosecond more", {0, 33'333'334}, {0, 1}},
      {"15 frames a second settle at one", {0, 66'666'667, 133'333'334, 200'000'000}, {0, 2, 1, 1}},
      {"faster frames run ahead", {0, 10'000'000, 20'000'000, 30'000'000, 100'000'000}, {0, 0, 0, 0, 0}},
      {"an earlier frame", {100'000'000, 50'000'000}, {0, 0}},
  };
  for (const auto& c : cases) {
    NominalStepClock clock;
    std::vector<std::int32_t> steps;
    for (std::int64_t frame : c.frames) steps.push_back(clock.advance(frame));
    EXPECT_EQ(steps, c.emptySteps) << c.name;
  }
  NominalStepClock clock;
  EXPECT_EQ(clock.lastStepNanos(), -1);
  clock.advance(7);
  EXPECT_EQ(clock.lastStepNanos(), 7);
  EXPECT_EQ(clock.advance(40'000'000), 1);  // 40 ms later: one step missing, then the frame's own
  EXPECT_EQ(clock.lastStepNanos(), 7 + 2 * 33'333'333);
}

}  // namespace
}  // namespace tavo::tracking
