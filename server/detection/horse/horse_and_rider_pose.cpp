#include "detection/horse/horse_and_rider_pose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"

namespace tavo::detection::horse {

namespace {

std::vector<const HorseDetection*> selectAndSort(const std::vector<HorseDetection>& detections,
                                                 HorseDetectionClass clazz) {
  std::vector<const HorseDetection*> selected;
  for (const HorseDetection& detection : detections) {
    if (detection.clazz() == clazz) selected.push_back(&detection);
  }
  std::stable_sort(selected.begin(), selected.end(), [](const HorseDetection* a, const HorseDetection* b) {
    return core::compareValues(a->score(), b->score()) > 0;
  });
  return selected;
}

// Overlapping, with the rider's centre strictly higher in the picture than the horse's. NaN never merges.
bool shouldMerge(const BoundingBox& horse, const BoundingBox& rider) {
  return horse.intersects(rider) && horse.centerY() > rider.centerY();
}

// The overlap only breaks near-ties: inside the frame it adds at most 0.1.
double riderCandidateScore(const BoundingBox& horse, const BoundingBox& rider) {
  return static_cast<double>(0.1f * horse.intersection(rider) + rider.score());
}

std::optional<std::size_t> bestRiderIndex(const HorseDetection& horse, const std::vector<const HorseDetection*>& riders,
                                          const std::vector<bool>& used) {
  double bestScore = std::numeric_limits<double>::lowest();
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < riders.size(); ++i) {
    if (used[i] || !shouldMerge(horse.box(), riders[i]->box())) continue;
    const double candidate = riderCandidateScore(horse.box(), riders[i]->box());
    if (candidate > bestScore) {
      bestScore = candidate;
      best = i;
    }
  }
  return best;
}

cv::Point pixelOf(float x, float y, const cv::Mat& image) {
  return {core::truncateToInt(x * static_cast<float>(image.cols)),
          core::truncateToInt(y * static_cast<float>(image.rows))};
}

}  // namespace

std::vector<HorseAndRiderPose> HorseAndRiderPose::fromDetections(const std::vector<HorseDetection>& detections) {
  std::vector<HorseAndRiderPose> poses;
  if (detections.empty()) return poses;
  const auto horses = selectAndSort(detections, HorseDetectionClass::HORSE);
  const auto riders = selectAndSort(detections, HorseDetectionClass::HORSE_RIDER);
  std::vector<bool> used(riders.size(), false);
  poses.reserve(horses.size() + riders.size());
  for (const HorseDetection* horse : horses) {
    std::optional<BoundingBox> rider;
    if (const auto index = bestRiderIndex(*horse, riders, used)) {
      used[*index] = true;
      rider = riders[*index]->box();
    }
    poses.emplace_back(horse->keypoints(), horse->box(), rider);
  }
  for (std::size_t i = 0; i < riders.size(); ++i) {
    if (!used[i]) poses.emplace_back(std::nullopt, std::nullopt, riders[i]->box());
  }
  return poses;
}

std::optional<KeyPoint> HorseAndRiderPose::getKeyPoint(KeyPointLocation location) const {
  const auto index = static_cast<std::size_t>(ordinal(location));
  if (!horseKeypoints_ || index >= horseKeypoints_->size()) return std::nullopt;
  return (*horseKeypoints_)[index];
}

std::optional<BoundingBox> HorseAndRiderPose::estimateSaddleFromRider() const {
  if (!riderBoundingBox_) return std::nullopt;
  const BoundingBox& rider = *riderBoundingBox_;
  const float score = horseBoundingBox_ ? horseBoundingBox_->score() : 0.0f;
  return BoundingBox(rider.xMin(), rider.xMax(), rider.centerY(), rider.yMax(), score);
}

std::optional<BoundingBox> HorseAndRiderPose::estimateSaddleFromHorse() const {
  if (!horseBoundingBox_) return std::nullopt;
  const auto saddle = getKeyPoint(KeyPointLocation::SADDLE);
  const auto front = getKeyPoint(KeyPointLocation::FRONT_LEGS);
  const auto back = getKeyPoint(KeyPointLocation::BACK_LEGS);
  if (!saddle || !front || !back) return std::nullopt;
  const float bottom = std::isnan(front->y()) || std::isnan(back->y()) ? std::numeric_limits<float>::quiet_NaN()
                                                                       : std::max(front->y(), back->y());
  const float half = (bottom - saddle->y()) / 2;
  // Square in normalised units and deliberately unchecked: legs above the saddle give an inverted box.
  return BoundingBox(saddle->x() - half, saddle->x() + half, saddle->y(), bottom, horseBoundingBox_->score());
}

std::optional<BoundingBox> HorseAndRiderPose::trackableBox() const {
  if (riderBoundingBox_) return estimateSaddleFromRider();
  if (horseBoundingBox_) return estimateSaddleFromHorse();
  return std::nullopt;
}

std::optional<KeyPoint> HorseAndRiderPose::getTrackablePoint() const {
  const auto box = trackableBox();
  if (!box) return std::nullopt;
  return KeyPoint(box->centerX(), box->centerY(), box->score());
}

std::optional<BoundingBox> HorseAndRiderPose::trackableBoxForMatchedTracker() const {
  auto box = trackableBox();
  if (!box) return std::nullopt;
  const float horseScore = horseBoundingBox_ ? horseBoundingBox_->score() : 0.0f;
  const float riderScore = riderBoundingBox_ ? riderBoundingBox_->score() : 0.0f;
  box->setScore(std::max(horseScore, riderScore));
  return box;
}

void HorseAndRiderPose::draw(cv::Mat& image) const {
  if (horseBoundingBox_) {
    horseBoundingBox_->draw(image, Palette::GREEN, false);
    if (const auto saddle = estimateSaddleFromHorse()) saddle->draw(image, Palette::DARK_GREEN, false);
  }
  if (riderBoundingBox_) {
    riderBoundingBox_->draw(image, Palette::BLUE, false);
    estimateSaddleFromRider()->draw(image, Palette::GREY, false);
  }
  if (horseBoundingBox_ && riderBoundingBox_) {
    const BoundingBox& horse = *horseBoundingBox_;
    const BoundingBox& rider = *riderBoundingBox_;
    if (std::isfinite(horse.centerX()) && std::isfinite(horse.centerY()) && std::isfinite(rider.centerX()) &&
        std::isfinite(rider.centerY())) {
      cv::line(image, pixelOf(horse.centerX(), horse.centerY(), image),
               pixelOf(rider.centerX(), rider.centerY(), image), Palette::YELLOW, 3);
    }
  }
  if (!horseKeypoints_) return;
  for (const KeyPoint& point : *horseKeypoints_) {
    if (std::isfinite(point.x()) && std::isfinite(point.y())) point.draw(image, Palette::RED, 3);
  }
}

bool HorseAndRiderPose::operator==(const HorseAndRiderPose& other) const {
  return horseKeypoints_ == other.horseKeypoints_ && horseBoundingBox_ == other.horseBoundingBox_ &&
         riderBoundingBox_ == other.riderBoundingBox_;
}

std::int32_t HorseAndRiderPose::hashCode() const {
  std::int32_t hash = hashOfKeyPoints(horseKeypoints_);
  hash = core::hashCombine(hash, core::hashOf(horseBoundingBox_));
  return core::hashCombine(hash, core::hashOf(riderBoundingBox_));
}

std::string HorseAndRiderPose::toString() const {
  return core::RecordText("HorseAndRiderPose")
      .add("horseKeypoints", textOfKeyPoints(horseKeypoints_))
      .add("horseBoundingBox", horseBoundingBox_)
      .add("riderBoundingBox", riderBoundingBox_)
      .str();
}

}  // namespace tavo::detection::horse
