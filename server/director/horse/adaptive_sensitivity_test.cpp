/*
 * Checks the mapping from speed to sensitivity in two steps. A table feeds fresh instances a
 * single sample, which isolates the multiplier and the clamps from smoothing; a second test then
 * feeds one instance over time to check the smoothing and the handling of unusable speeds.
 */
#include "director/horse/adaptive_sensitivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo::director {
namespace {

TEST(AdaptiveSensitivityTest, TheMultiplierFollowsTheFastestSmoothedSpeed) {
  struct Case {
    const char* name;
    float sensitivity;
    float strength;
    double speed;  // rad/s on one axis, held from the first update
    double multiplier;
    double output;
  };
  // The expected outputs are float literals because the result is computed in single precision and
  // then widened: 0.6f widened to double is not equal to 0.6, and the comparison is exact.
  const Case cases[] = {
      {"strength 0 keeps exactly 1", 0.5f, 0.0f, 0.3, 1.0, 0.5f},
      {"strength 0 with a base below the floor", 0.1f, 0.0f, 0.3, 1.0, 0.2f},
      {"strength 0.5 at 0.4 rad/s doubles", 0.3f, 0.5f, 0.4, 2.0, 0.6f},
      {"beyond 0.4 rad/s is 0.4", 0.3f, 0.5f, 3.0, 2.0, 0.6f},
      {"a still horse lowers it", 0.4f, 0.5f, 0.0, 0.5, 0.2f},
      {"the output is capped at 0.8", 0.6f, 0.5f, 0.4, 2.0, 0.8f},
  };
  for (const Case& c : cases) {
    AdaptiveSensitivity adaptive(c.sensitivity, c.strength);
    // The negative sign shows that only the magnitude counts.
    const double output = adaptive.update(0.0, -c.speed, 0.0, 0);
    EXPECT_EQ(adaptive.lastSensitivityMultiplier(), c.multiplier) << c.name;
    EXPECT_EQ(output, c.output) << c.name;
    EXPECT_EQ(adaptive.lastOutputSensitivity(), output) << c.name;
    // The recorded speed is the one before clamping: 3.0 rad/s is reported as 3.0 although the
    // multiplier treats it as 0.4.
    EXPECT_EQ(adaptive.lastMaxSpeed(), std::min(c.speed, 3.0)) << c.name;
  }
}

TEST(AdaptiveSensitivityTest, SpeedsAreSmoothedOverTimeAndNonFiniteOnesLeftOut) {
  AdaptiveSensitivity adaptive(0.4f, 0.5f);
  // The zero sample gives the smoothing a starting value, since a first sample is taken over
  // whole.
  adaptive.update(0.0, 0.0, 0.0, 0);
  // One second later the value has closed 0.3 of the gap.
  adaptive.update(0.4, 0.0, 0.0, 1'000'000'000);
  // The rate is a float, so it is widened here in the same way to match within 1e-12; the value is
  // about 0.12.
  EXPECT_NEAR(adaptive.lastMaxSpeed(), 0.4 * static_cast<double>(0.3f), 1e-12);
  const double before = adaptive.lastMaxSpeed();
  // Pan and tilt are both skipped and zoom stays at 0, so the largest speed is still the earlier
  // pan value.
  const double output = adaptive.update(std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(), 0.0, 2'000'000'000);
  EXPECT_EQ(adaptive.lastMaxSpeed(), before);
  EXPECT_TRUE(std::isfinite(output));
}

}  // namespace
}  // namespace tavo::director
