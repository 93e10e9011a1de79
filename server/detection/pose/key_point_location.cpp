/*
 * Turns key point locations into names and ordinals back into locations, both by position in the
 * enum.
 */
#include "detection/pose/key_point_location.h"

#include <stdexcept>

namespace tavo::detection::pose {
namespace {

// Must keep the enum's order, because nameOf indexes it by ordinal.
constexpr std::array<std::string_view, kKeyPointCount> kNames = {
    "NOSE",           "LEFT_EYE",   "RIGHT_EYE",   "LEFT_EAR",   "RIGHT_EAR",   "LEFT_SHOULDER",
    "RIGHT_SHOULDER", "LEFT_ELBOW", "RIGHT_ELBOW", "LEFT_WRIST", "RIGHT_WRIST", "LEFT_HIP",
    "RIGHT_HIP",      "LEFT_KNEE",  "RIGHT_KNEE",  "LEFT_ANKLE", "RIGHT_ANKLE",
};

}  // namespace

std::string_view nameOf(KeyPointLocation location) {
  return kNames.at(ordinal(location));
}

KeyPointLocation keyPointLocationAt(std::size_t ordinal) {
  // Checked before the cast, which would accept 17 and yield a location without a name.
  if (ordinal >= kKeyPointCount) throw std::out_of_range("No key point location at " + std::to_string(ordinal));
  return static_cast<KeyPointLocation>(ordinal);
}

}  // namespace tavo::detection::pose
