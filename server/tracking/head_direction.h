#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "detection/bounding_box.h"
#include "detection/horse/horse_and_rider_pose.h"
#include "detection/key_point.h"
#include "detection/pose/pose.h"

namespace tavo::tracking {

// Where a head faces in the picture: RIGHT towards larger x. The person's live state carries it by name.
enum class HeadDirection { LEFT, RIGHT, FORWARD, BACKWARD };

inline constexpr std::array<HeadDirection, 4> kHeadDirections = {HeadDirection::LEFT, HeadDirection::RIGHT,
                                                                 HeadDirection::FORWARD, HeadDirection::BACKWARD};

std::string toString(HeadDirection direction);
// Exact constant names only; throws std::invalid_argument otherwise.
HeadDirection headDirectionFromName(std::string_view name);

// From the ears' and eyes' x alone (scores are not consulted): eyes between the ears in mirrored order is a head
// seen from behind; both eyes left of the ears' midpoint is LEFT, the right eye right of it RIGHT. A person facing
// the camera shows right ear, right eye, left eye, left ear from left to right.
// Inline: the person tracker asks for every pose of every frame.
inline HeadDirection headDirectionFromKeyPoints(const detection::KeyPoint& leftEar, const detection::KeyPoint& rightEar,
                                                const detection::KeyPoint& leftEye,
                                                const detection::KeyPoint& rightEye) {
  if (leftEye.x() > leftEar.x() && rightEar.x() > rightEye.x()) return HeadDirection::BACKWARD;
  const float earMidpoint = (leftEar.x() + rightEar.x()) / 2;
  if (earMidpoint > leftEye.x()) return HeadDirection::LEFT;
  if (rightEye.x() > earMidpoint) return HeadDirection::RIGHT;
  return HeadDirection::FORWARD;
}
inline HeadDirection headDirectionFromPose(const detection::pose::Pose& pose) {
  using detection::pose::KeyPointLocation;
  return headDirectionFromKeyPoints(pose.getEarLeft(), pose.getEarRight(), pose.getKeyPoint(KeyPointLocation::LEFT_EYE),
                                    pose.getKeyPoint(KeyPointLocation::RIGHT_EYE));
}
// A horse's head left or right of its back legs by more than 0.3 of its box height; FORWARD when any of the
// three is missing. A horse is never BACKWARD.
HeadDirection headDirectionFromHorse(const std::optional<detection::KeyPoint>& headTop,
                                     const std::optional<detection::KeyPoint>& backLegs,
                                     const std::optional<detection::BoundingBox>& horseBox);
HeadDirection headDirectionFromHorse(const detection::horse::HorseAndRiderPose& pose);

// The debounced head direction of one subject: a new direction is published on its fourth observation in a row.
// Not synchronised.
class SmoothHeadDirection {
 public:
  void update(HeadDirection observed);

  HeadDirection direction() const { return direction_; }

 private:
  HeadDirection direction_ = HeadDirection::FORWARD;
  HeadDirection candidate_ = HeadDirection::FORWARD;
  std::int32_t candidateCount_ = 0;
};

}  // namespace tavo::tracking
