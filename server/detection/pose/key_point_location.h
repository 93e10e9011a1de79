#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tavo::detection::pose {

// The 17 body key points of a person pose, in the order the pose model reports them; a pose's key point list is
// indexed by this ordinal. Left and right are the person's own sides; the first five are the face points.
enum class KeyPointLocation {
  NOSE,
  LEFT_EYE,
  RIGHT_EYE,
  LEFT_EAR,
  RIGHT_EAR,
  LEFT_SHOULDER,
  RIGHT_SHOULDER,
  LEFT_ELBOW,
  RIGHT_ELBOW,
  LEFT_WRIST,
  RIGHT_WRIST,
  LEFT_HIP,
  RIGHT_HIP,
  LEFT_KNEE,
  RIGHT_KNEE,
  LEFT_ANKLE,
  RIGHT_ANKLE,
};

inline constexpr std::size_t kKeyPointCount = 17;
inline constexpr std::size_t kFaceKeyPointCount = 5;

constexpr std::size_t ordinal(KeyPointLocation location) {
  return static_cast<std::size_t>(location);
}

// The constant's name, "LEFT_EAR".
std::string_view nameOf(KeyPointLocation location);

// The key point at an ordinal; throws std::out_of_range beyond 16.
KeyPointLocation keyPointLocationAt(std::size_t ordinal);

}  // namespace tavo::detection::pose
