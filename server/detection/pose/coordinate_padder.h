#pragma once

#include <cstdint>

namespace tavo::detection::pose {

// Maps a coordinate normalised to the letterbox canvas back to one normalised to the frame that was scaled into
// it: the canvas size and the frame's rectangle inside it, in pixels. Nothing is clamped, so a point in a bar
// maps below 0 or above 1. Immutable value, one per frame size.
struct CoordinatePadder {
  std::int32_t paddedWidth = 0;
  std::int32_t paddedHeight = 0;
  std::int32_t cropX = 0;
  std::int32_t cropY = 0;
  std::int32_t cropWidth = 0;
  std::int32_t cropHeight = 0;

  float toFrameX(float x) const {
    return (x * static_cast<float>(paddedWidth) - static_cast<float>(cropX)) / static_cast<float>(cropWidth);
  }
  float toFrameY(float y) const {
    return (y * static_cast<float>(paddedHeight) - static_cast<float>(cropY)) / static_cast<float>(cropHeight);
  }

  bool operator==(const CoordinatePadder&) const = default;
};

}  // namespace tavo::detection::pose
