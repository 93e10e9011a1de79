#include "tracking/head_direction.h"

#include <stdexcept>

namespace tavo::tracking {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"LEFT", "RIGHT", "FORWARD", "BACKWARD"};
constexpr std::int32_t kObservationsToChange = 4;
constexpr float kHorseMarginPerHeight = 0.3f;

}  // namespace

std::string toString(HeadDirection direction) {
  return std::string(kNames.at(static_cast<std::size_t>(direction)));
}

HeadDirection headDirectionFromName(std::string_view name) {
  for (HeadDirection direction : kHeadDirections) {
    if (kNames[static_cast<std::size_t>(direction)] == name) return direction;
  }
  throw std::invalid_argument("Unknown HeadDirection \"" + std::string(name) + "\"");
}

HeadDirection headDirectionFromHorse(const detection::horse::HorseAndRiderPose& pose) {
  using detection::horse::KeyPointLocation;
  return headDirectionFromHorse(pose.getKeyPoint(KeyPointLocation::HEAD_TOP),
                                pose.getKeyPoint(KeyPointLocation::BACK_LEGS), pose.horseBoundingBox());
}

HeadDirection headDirectionFromHorse(const std::optional<detection::KeyPoint>& headTop,
                                     const std::optional<detection::KeyPoint>& backLegs,
                                     const std::optional<detection::BoundingBox>& horseBox) {
  if (!headTop || !backLegs || !horseBox) return HeadDirection::FORWARD;
  // The box's height does not shrink when the horse turns towards the camera, unlike its width.
  const float margin = kHorseMarginPerHeight * (horseBox->yMax() - horseBox->yMin());
  if (headTop->x() < backLegs->x() - margin) return HeadDirection::LEFT;
  if (headTop->x() > backLegs->x() + margin) return HeadDirection::RIGHT;
  return HeadDirection::FORWARD;
}

void SmoothHeadDirection::update(HeadDirection observed) {
  if (observed == direction_) {
    candidateCount_ = 0;
  } else if (observed == candidate_) {
    if (++candidateCount_ >= kObservationsToChange) {
      direction_ = observed;
      candidateCount_ = 0;
    }
  } else {
    candidate_ = observed;
    candidateCount_ = 1;
  }
}

}  // namespace tavo::tracking
