#include "detection/greedy_nms.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tavo::detection {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A: score 0.9; B: 0.8, IoU with A 0.5; C: 0.7, IoU with A 0.1 and with B about 0.35 (all 0.3 x 1).
const BoundingBox kA(0.0f, 0.3f, 0, 1, 0.9f);
const BoundingBox kB(0.1f, 0.4f, 0, 1, 0.8f);
const BoundingBox kC(0.24545455f, 0.54545455f, 0, 1, 0.7f);

TEST(GreedyNmsTest, FixtureOverlapsAreTheIntendedOnes) {
  EXPECT_NEAR(kA.iou(kB), 0.5f, 1e-6);
  EXPECT_NEAR(kA.iou(kC), 0.1f, 1e-6);
  EXPECT_NEAR(kB.iou(kC), 0.3469388f, 1e-6);
}

TEST(GreedyNmsTest, ThresholdsAreClampedAndScoresOrderTheResult) {
  struct Case {
    const char* name;
    std::vector<BoundingBox> boxes;
    float threshold;
    std::vector<BoundingBox> expected;
  };
  const Case cases[] = {
      {"B suppressed by A, C kept", {kC, kB, kA}, 0.3f, {kA, kC}},
      {"C suppressed by B when A is gone", {kC, kB}, 0.3f, {kB}},
      {"above 1 acts as 1", {kB, kA, kC}, 1.5f, {kA, kB, kC}},
      {"below 0 acts as 0", {kA, kB, kC}, -1.0f, {kA}},
      {"apart boxes survive threshold 0", {kA, {0.5f, 0.6f, 0, 1, 0.1f}}, -1.0f, {kA, {0.5f, 0.6f, 0, 1, 0.1f}}},
      {"equal scores keep input order",
       {{0.5f, 0.6f, 0, 1, 0.5f}, {0.0f, 0.1f, 0, 1, 0.5f}},
       0.3f,
       {{0.5f, 0.6f, 0, 1, 0.5f}, {0.0f, 0.1f, 0, 1, 0.5f}}},
      {"NaN and empty boxes never kept", {{kNan, 0.3f, 0, 1, 1.0f}, {0.2f, 0.2f, 0, 1, 0.99f}, kB}, 0.3f, {kB}},
      {"inverted box has no area", {{0.3f, 0.0f, 0, 1, 1.0f}}, 0.3f, {}},
      {"empty", {}, 0.3f, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(GreedyNms::nms(c.boxes, c.threshold), c.expected) << c.name;
}

}  // namespace
}  // namespace tavo::detection
