/*
 * Follows boxes from step to step and gives each detection the id of its track. A step predicts
 * all tracks, pairs detections with predictions by overlap, corrects the paired tracks, removes
 * those unseen for too long, opens tracks for suitable leftovers and finally renews the confirmed
 * flags. Pairing takes a cheap direct route when nothing is ambiguous and the Hungarian algorithm
 * otherwise. Matches are plain indices into the detections and tracks, so the track list must not
 * shift between pairing and correction.
 */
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

// Limits for the detection's height over the predicted height. They are reciprocal, so growing and
// shrinking are treated alike: against a predicted height of 0.5, detections from 0.2 to 1.25 can
// match.
constexpr float kMinHeightRatio = 0.4f;
constexpr float kMaxHeightRatio = 2.5f;
// Negative because the solver looks for the lowest cost. The match score is the negated cost, so
// an IoU of 0.5 scores 0.18 and a perfect overlap 0.36; minMatchScore has to be read on that
// scale.
constexpr double kIouCost = -0.36;
// A new track beside a track seen in this or the previous step must be at least this large.
constexpr float kMinAreaBesideRecentTrack = 0.01f;

bool hasFiniteCoordinates(const BoundingBox& box) {
  return std::isfinite(box.xMin()) && std::isfinite(box.xMax()) && std::isfinite(box.yMin()) &&
         std::isfinite(box.yMax());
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
  // The buffers of the step are members, so that a step in the steady state allocates only its answer.
  predictions_.clear();
  // Closes the gaps in place: `kept` never passes `i`, so a move overwrites just a slot that was
  // already handled. The emptied pointers end up at the back, where the resize removes them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < trackers_.size(); ++i) {
    ReIdBoundingBox prediction = trackers_[i]->predict();
    if (!prediction.isFinite()) continue;
    predictions_.push_back(std::move(prediction));
    if (kept != i) trackers_[kept] = std::move(trackers_[i]);
    ++kept;
  }
  trackers_.resize(kept);

  mapDetectionsToTrackers(detections, predictions_, assignment_);
  // A detection keeps -1 when it neither matches a track nor starts one.
  std::vector<std::int32_t> ids(detections.size(), -1);
  for (const Match& match : assignment_.matches) {
    KalmanBoxTracker& tracker = *trackers_[match.trackerIndex];
    tracker.update(detections[match.detectionIndex]);
    ids[match.detectionIndex] = tracker.id();
  }
  // Must follow the correction loop, because erasing shifts the positions the matches refer to. It
  // comes before new tracks are created, so an expired track can no longer block one.
  std::erase_if(trackers_, [&](const std::unique_ptr<KalmanBoxTracker>& tracker) {
    return tracker->timeSinceUpdate() > settings_.maxAge;
  });
  for (std::int32_t index : assignment_.unmatchedDetections) {
    if (auto tracker = createTracker(index, detections)) {
      ids[index] = tracker->id();
      // Added at once, so the next leftover detection is also checked against this new track.
      trackers_.push_back(std::move(tracker));
    }
  }
  for (const auto& tracker : trackers_) {
    // Worked out afresh in each step for old and new tracks, so a track can lose its confirmation
    // when it goes unseen for too long.
    tracker->setConfirmed(tracker->hits() >= settings_.minHits &&
                          tracker->timeSinceUpdate() < settings_.confirmationTimeout);
  }
  return ids;
}

void BoxSort::reset() {
  trackers_.clear();
  // Ids start again from 0, so they are unique only between two resets.
  nextTrackerId_ = 0;
}

void BoxSort::draw(cv::Mat& image) const {
  for (const auto& tracker : trackers_) tracker->draw(image);
}

void BoxSort::mapDetectionsToTrackers(const std::vector<BoundingBox>& detections,
                                      const std::vector<ReIdBoundingBox>& predictions, AssignmentResult& result) {
  const auto detectionCount = static_cast<std::int32_t>(detections.size());
  const auto trackerCount = static_cast<std::int32_t>(predictions.size());
  result.matches.clear();
  result.unmatchedDetections.clear();
  result.unmatchedTrackers.clear();
  // Without predictions there is nothing to compare, and the solver never sees rows without
  // columns. Without detections the direct route succeeds with no matches, and all tracks end up
  // unmatched below.
  if (predictions.empty()) {
    for (std::int32_t i = 0; i < detectionCount; ++i) result.unmatchedDetections.push_back(i);
    return;
  }

  costs_.resize(detections.size());
  for (std::vector<double>& row : costs_) row.assign(predictions.size(), 0.0);
  if (matchNaively(detections, predictions, costs_, result.matches)) {
    TAVO_LOG_DEBUG(trackingLogger(), "Trivial solution possible, result: %s", core::textOf(result.matches));
  } else {
    const std::vector<std::int32_t> columns = HungarianAlgorithm(costs_).execute();
    TAVO_LOG_DEBUG(trackingLogger(), "Hungarian algorithm returned %s", core::textOf(columns));
    // The direct route may have stored some pairs before it met the ambiguity; they must not mix
    // with the solver's answer.
    result.matches.clear();
    for (std::int32_t row = 0; row < detectionCount; ++row) {
      const std::int32_t column = columns[row];
      // The solver lowers the total cost and may pair boxes that barely overlap or not at all, so
      // each pair has to pass the same threshold as on the direct route.
      if (column != -1 && -costs_[row][column] > settings_.minMatchScore) result.matches.push_back({row, column});
    }
  }

  matchedDetections_.assign(detections.size(), false);
  matchedTrackers_.assign(predictions.size(), false);
  for (const Match& match : result.matches) {
    matchedDetections_[match.detectionIndex] = true;
    matchedTrackers_[match.trackerIndex] = true;
  }
  for (std::int32_t i = 0; i < detectionCount; ++i) {
    if (!matchedDetections_[i]) result.unmatchedDetections.push_back(i);
  }
  for (std::int32_t j = 0; j < trackerCount; ++j) {
    if (!matchedTrackers_[j]) result.unmatchedTrackers.push_back(j);
  }
}

// Succeeds when each detection has at most one track above the threshold and no track is wanted
// twice. With two detections that both overlap track 0 well enough, the second finds it taken and
// the answer is false. On false, `matches` may be partly filled, but `costMatrix` is complete.
bool BoxSort::matchNaively(const std::vector<BoundingBox>& detections, const std::vector<ReIdBoundingBox>& predictions,
                           std::vector<std::vector<double>>& costMatrix, std::vector<Match>& matches) const {
  bool trivial = true;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    std::optional<Match> candidate;
    for (std::size_t j = 0; j < predictions.size(); ++j) {
      const double cost = calculateCost(detections[i], predictions[j]);
      costMatrix[i][j] = cost;
      // Goes on to the next pair instead of returning, because the solver needs the remaining
      // costs even after the direct route has failed.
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
    // Stored only after the whole row, so trackTaken refers to earlier detections and `candidate`
    // to this one.
    if (candidate) matches.push_back(*candidate);
  }
  return trivial;
}

double BoxSort::calculateCost(const BoundingBox& detection, const BoundingBox& prediction) {
  // A NaN box would give NaN costs, which the solver refuses, ending the whole step.
  if (!hasFiniteCoordinates(detection)) return 0.0;
  // The ratio is checked before the overlap, so a box that suddenly becomes much taller or
  // flatter, such as a half-hidden person, costs 0 however well it overlaps.
  const float ratio = detection.height() / prediction.height();
  if (ratio < kMinHeightRatio || ratio > kMaxHeightRatio) return 0.0;
  return kIouCost * static_cast<double>(detection.iou(prediction));
}

// Answers null when a rule refuses the box. The id is drawn only after the last check, so refused
// boxes use up no numbers.
std::unique_ptr<KalmanBoxTracker> BoxSort::createTracker(std::size_t detectionIndex,
                                                         const std::vector<BoundingBox>& detections) {
  const BoundingBox& box = detections[detectionIndex];
  if (!hasFiniteCoordinates(box)) return nullptr;
  if (box.score() < settings_.minDetectionScore) return nullptr;
  if (hasRecentlySeenTracker() && box.area() < kMinAreaBesideRecentTrack) return nullptr;
  // Looks at all detections of the step, including matched ones. Two leftovers that overlap too
  // much refuse each other, and neither starts a track.
  if (isBoxIntersectingOtherBoxes(detectionIndex, detections)) return nullptr;
  // A distance of 0 switches off the whole test, including its overlap part.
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
    // Any overlap at all is too close, whatever the distance. With the horse settings, centres
    // 0.06 and 0.08 apart give 0.1, below 0.1414, so that box is refused even without overlap.
    return current.iou(box) > 0 || distanceBetweenCenters(current, box) < settings_.minTrackerDistance;
  });
}

double distanceBetweenCenters(const BoundingBox& a, const BoundingBox& b) {
  const float dx = a.centerX() - b.centerX();
  const float dy = a.centerY() - b.centerY();
  return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

}  // namespace tavo::tracking::sort
