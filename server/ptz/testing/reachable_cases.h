#pragma once

#include <gtest/gtest.h>

#include <span>

#include "geometry/ptz_position.h"

namespace tavo::ptz::testing {

// A move's target and where a camera's limits leave it.
struct ReachableCase {
  const char* name;
  double pan, tilt, fov;
  double reachedPan, reachedTilt, reachedFov;
};

// Checks `reach(pan, tilt, fov)` for each case: the angles exactly, the field of view within `fovTolerance` where
// it comes back through a lens formula.
template <typename Reach>
void expectReachable(const Reach& reach, std::span<const ReachableCase> cases, double fovTolerance = 0) {
  for (const auto& c : cases) {
    const geometry::PTZPosition reached = reach(c.pan, c.tilt, c.fov);
    EXPECT_EQ(reached.pan(), c.reachedPan) << c.name;
    EXPECT_EQ(reached.tilt(), c.reachedTilt) << c.name;
    EXPECT_NEAR(reached.fov(), c.reachedFov, fovTolerance) << c.name;
  }
}

}  // namespace tavo::ptz::testing
