#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "detection/bounding_box.h"
#include "detection/drawable.h"
#include "tracking/sort/kalman_box_tracker.h"

namespace tavo::tracking::sort {

// The fixed settings of one box tracker; the person and the horse tracker each use their own column.
struct SortSettings {
  std::int32_t maxAge = 100;              // a track more steps than this without a match is removed
  std::int32_t minHits = 3;               // matches a track needs to count as confirmed
  std::int32_t confirmationTimeout = 30;  // steps without a match after which it is unconfirmed again
  float minDetectionScore = 0.3f;         // a detection scored lower opens no track
  double minMatchScore = 0.0;             // an assigned pair matches only when its negated cost exceeds this
  float overlapThreshold = 0.75f;         // a detection overlapping another of its step this much opens no track
  float minTrackerDistance = 0.0f;        // above 0: a detection this close to a track, or on it, opens none

  static SortSettings person();
  static SortSettings horse();

  bool operator==(const SortSettings&) const = default;
};

// SORT over boxes in normalised frame coordinates: one Kalman track per subject predicts where it is in each
// step, the step's detections are assigned to the predictions at minimum cost (-0.36 x IoU of boxes of similar
// height), matched tracks are corrected, unmatched detections may open tracks, and tracks unmatched for too long
// are dropped. The person and horse trackers own one each and call update once per 1/30 s step under their own
// lock; it is not synchronised itself.
class BoxSort final : public detection::Drawable {
 public:
  struct Match {
    std::int32_t detectionIndex;
    std::int32_t trackerIndex;

    bool operator==(const Match&) const = default;
    std::string toString() const;  // "Match[detectionIndex=0, trackerIndex=1]"
  };

  struct AssignmentResult {
    std::vector<Match> matches;
    std::vector<std::int32_t> unmatchedDetections;  // ascending
    std::vector<std::int32_t> unmatchedTrackers;    // ascending

    bool operator==(const AssignmentResult&) const = default;
    std::string toString() const;
  };

  explicit BoxSort(SortSettings settings);

  // One step: for each detection, in input order, the id of the track it was matched to or opened, or -1. An
  // empty list only ages every track. A detection whose coordinates are not all finite is never matched and
  // opens no track.
  std::vector<std::int32_t> update(const std::vector<detection::BoundingBox>& detections);
  // Drops every track; ids start at 0 again.
  void reset();

  // Every track in creation order.
  void draw(cv::Mat& image) const override;

  const SortSettings& settings() const { return settings_; }
  const std::vector<std::unique_ptr<KalmanBoxTracker>>& trackers() const { return trackers_; }

  // Lower is better: -0.36 x IoU, or 0 for heights out of ratio (below 0.4 or above 2.5) and for a detection
  // whose coordinates are not all finite.
  static double calculateCost(const detection::BoundingBox& detection, const detection::BoundingBox& prediction);

 private:
  void mapDetectionsToTrackers(const std::vector<detection::BoundingBox>& detections,
                               const std::vector<detection::ReIdBoundingBox>& predictions, AssignmentResult& result);
  // Fills the whole cost matrix; true when no detection has two candidate tracks and no track two detections,
  // so that the candidates are the assignment.
  bool matchNaively(const std::vector<detection::BoundingBox>& detections,
                    const std::vector<detection::ReIdBoundingBox>& predictions,
                    std::vector<std::vector<double>>& costMatrix, std::vector<Match>& matches) const;
  std::unique_ptr<KalmanBoxTracker> createTracker(std::size_t detectionIndex,
                                                  const std::vector<detection::BoundingBox>& detections);
  bool hasRecentlySeenTracker() const;
  bool isBoxIntersectingOtherBoxes(std::size_t detectionIndex,
                                   const std::vector<detection::BoundingBox>& detections) const;
  bool isTooCloseToExistingTracker(const detection::BoundingBox& box) const;

  SortSettings settings_;
  std::vector<std::unique_ptr<KalmanBoxTracker>> trackers_;
  std::int32_t nextTrackerId_ = 0;
  // The working buffers of update, kept between steps for their capacity.
  std::vector<detection::ReIdBoundingBox> predictions_;
  std::vector<std::vector<double>> costs_;
  AssignmentResult assignment_;
  std::vector<bool> matchedDetections_;
  std::vector<bool> matchedTrackers_;
};

// Distance of the two boxes' centres: centres and differences in single precision, the hypotenuse in double.
double distanceBetweenCenters(const detection::BoundingBox& a, const detection::BoundingBox& b);

}  // namespace tavo::tracking::sort
