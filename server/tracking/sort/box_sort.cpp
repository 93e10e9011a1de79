#include "tracking/sort/box_sort.h"

#include <algorithm>
#include <cmath>

#include "core/java_text.h"
#include "tracking/sort/hungarian_algorithm.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking::sort {
namespace {

using detection::BoundingBox;
using detection::ReIdBoundingBox;

constexpr float kMinHeightRatio = 0.4f;
constexpr float kMaxHeightRatio = 2.5f;
constexpr double kIouCost = -0.36;
// A new track beside a track seen in this or the previous step must be at least this large.
constexpr float kMinAreaBesideRecentTrack = 0.01f;

bool hasFiniteCoordinates(const BoundingBox& box) {
  return std::isfinite(box.xMin()) && std::isfinite(box.xMax()) && std::isfinite(box.yMin()) &&
         std::isfinite(box.yMax());
}

std::vector<std::int32_t> indexesNotIn(std::int32_t count, const std::vector<bool>& matched) {
  std::vector<std::int32_t> indexes;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!matched[i]) indexes.push_back(i);
  }
  return indexes;
}

}  // namespace

SortSettings SortSettings::person() {
  return {};
}

SortSettings SortSettings::horse() {
  SortSettings settings;
  settings.minDetectionScore = 0.8f;
  settings.minTrackerDistance = 0.14142136f;  // the square root of 0.02
  return settings;
}

std::string BoxSort::Match::toString() const {
  return core::RecordText("Match").add("detectionIndex", detectionIndex).add("trackerIndex", trackerIndex).str();
}

std::string BoxSort::AssignmentResult::toString() const {
  return core::RecordText("AssignmentResult")
      .add("matches", matches)
      .add("unmatchedDetections", unmatchedDetections)
      .add("unmatchedTrackers", unmatchedTrackers)
      .str();
}

BoxSort::BoxSort(SortSettings settings) : settings_(settings) {}

std::vector<std::int32_t> BoxSort::update(const std::vector<BoundingBox>& detections) {
  // Tracks whose prediction is no longer finite are lost; the rest stay index-aligned with their predictions.
  std::vector<ReIdBoundingBox> predictions;
  std::vector<std::unique_ptr<KalmanBoxTracker>> predicted;
  predictions.reserve(trackers_.size());
  predicted.reserve(trackers_.size());
  for (auto& tracker : trackers_) {
    ReIdBoundingBox prediction = tracker->predict();
    if (!prediction.isFinite()) continue;
    predictions.push_back(prediction);
    predicted.push_back(std::move(tracker));
  }
  trackers_ = std::move(predicted);

  const AssignmentResult assignment = mapDetectionsToTrackers(detections, predictions);
  std::vector<std::int32_t> ids(detections.size(), -1);
  for (const Match& match : assignment.matches) {
    KalmanBoxTracker& tracker = *trackers_[match.trackerIndex];
    tracker.update(detections[match.detectionIndex]);
    ids[match.detectionIndex] = tracker.id();
  }
  std::erase_if(trackers_, [&](const std::unique_ptr<KalmanBoxTracker>& tracker) {
    return tracker->timeSinceUpdate() > settings_.maxAge;
  });
  for (std::int32_t index : assignment.unmatchedDetections) {
    if (auto tracker = createTracker(index, detections)) {
      ids[index] = tracker->id();
      trackers_.push_back(std::move(tracker));
    }
  }
  for (const auto& tracker : trackers_) {
    tracker->setConfirmed(tracker->hits() >= settings_.minHits &&
                          tracker->timeSinceUpdate() < settings_.confirmationTimeout);
  }
  return ids;
}

void BoxSort::reset() {
  trackers_.clear();
  nextTrackerId_ = 0;
}

void BoxSort::draw(cv::Mat& image) const {
  for (const auto& tracker : trackers_) tracker->draw(image);
}

BoxSort::AssignmentResult BoxSort::mapDetectionsToTrackers(const std::vector<BoundingBox>& detections,
                                                           const std::vector<ReIdBoundingBox>& predictions) const {
  const auto detectionCount = static_cast<std::int32_t>(detections.size());
  const auto trackerCount = static_cast<std::int32_t>(predictions.size());
  AssignmentResult result;
  if (predictions.empty()) {
    result.unmatchedDetections = indexesNotIn(detectionCount, std::vector<bool>(detections.size(), false));
    return result;
  }

  std::vector<std::vector<double>> costs(detections.size(), std::vector<double>(predictions.size()));
  if (matchNaively(detections, predictions, costs, result.matches)) {
    trackingLogger().debug("Trivial solution possible, result: %s", core::textOf(result.matches));
  } else {
    const std::vector<std::int32_t> columns = HungarianAlgorithm(costs).execute();
    trackingLogger().debug("Hungarian algorithm returned %s", core::textOf(columns));
    result.matches.clear();
    for (std::int32_t row = 0; row < detectionCount; ++row) {
      const std::int32_t column = columns[row];
      if (column != -1 && -costs[row][column] > settings_.minMatchScore) result.matches.push_back({row, column});
    }
  }

  std::vector<bool> matchedDetections(detections.size(), false);
  std::vector<bool> matchedTrackers(predictions.size(), false);
  for (const Match& match : result.matches) {
    matchedDetections[match.detectionIndex] = true;
    matchedTrackers[match.trackerIndex] = true;
  }
  result.unmatchedDetections = indexesNotIn(detectionCount, matchedDetections);
  result.unmatchedTrackers = indexesNotIn(trackerCount, matchedTrackers);
  return result;
}

bool BoxSort::matchNaively(const std::vector<BoundingBox>& detections, const std::vector<ReIdBoundingBox>& predictions,
                           std::vector<std::vector<double>>& costMatrix, std::vector<Match>& matches) const {
  bool trivial = true;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    std::optional<Match> candidate;
    for (std::size_t j = 0; j < predictions.size(); ++j) {
      const double cost = calculateCost(detections[i], predictions[j]);
      costMatrix[i][j] = cost;
      if (!trivial || !(-cost > settings_.minMatchScore)) continue;
      const bool trackTaken = std::any_of(matches.begin(), matches.end(), [&](const Match& match) {
        return match.trackerIndex == static_cast<std::int32_t>(j);
      });
      if (candidate || trackTaken) {
        trivial = false;
      } else {
        candidate = Match{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)};
      }
    }
    if (candidate) matches.push_back(*candidate);
  }
  return trivial;
}

double BoxSort::calculateCost(const BoundingBox& detection, const BoundingBox& prediction) {
  // A NaN box would give NaN costs, which the solver refuses, ending the whole step.
  if (!hasFiniteCoordinates(detection)) return 0.0;
  const float ratio = detection.height() / prediction.height();
  if (ratio < kMinHeightRatio || ratio > kMaxHeightRatio) return 0.0;
  return kIouCost * static_cast<double>(detection.iou(prediction));
}

std::unique_ptr<KalmanBoxTracker> BoxSort::createTracker(std::size_t detectionIndex,
                                                         const std::vector<BoundingBox>& detections) {
  const BoundingBox& box = detections[detectionIndex];
  if (!hasFiniteCoordinates(box)) return nullptr;
  if (box.score() < settings_.minDetectionScore) return nullptr;
  if (hasRecentlySeenTracker() && box.area() < kMinAreaBesideRecentTrack) return nullptr;
  if (isBoxIntersectingOtherBoxes(detectionIndex, detections)) return nullptr;
  if (settings_.minTrackerDistance > 0 && isTooCloseToExistingTracker(box)) return nullptr;
  return std::make_unique<KalmanBoxTracker>(nextTrackerId_++, box);
}

bool BoxSort::hasRecentlySeenTracker() const {
  return std::any_of(trackers_.begin(), trackers_.end(),
                     [](const auto& tracker) { return tracker->timeSinceUpdate() < 2; });
}

bool BoxSort::isBoxIntersectingOtherBoxes(std::size_t detectionIndex,
                                          const std::vector<BoundingBox>& detections) const {
  for (std::size_t other = 0; other < detections.size(); ++other) {
    if (other != detectionIndex && detections[detectionIndex].iou(detections[other]) > settings_.overlapThreshold) {
      return true;
    }
  }
  return false;
}

bool BoxSort::isTooCloseToExistingTracker(const BoundingBox& box) const {
  return std::any_of(trackers_.begin(), trackers_.end(), [&](const auto& tracker) {
    const ReIdBoundingBox current = tracker->getCurrentMeasurement();
    return current.iou(box) > 0 || distanceBetweenCenters(current, box) < settings_.minTrackerDistance;
  });
}

double distanceBetweenCenters(const BoundingBox& a, const BoundingBox& b) {
  const float dx = a.centerX() - b.centerX();
  const float dy = a.centerY() - b.centerY();
  return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

}  // namespace tavo::tracking::sort
