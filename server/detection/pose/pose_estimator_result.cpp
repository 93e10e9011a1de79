/*
 * Turns the flat output of a pose model into `Pose` objects in frame coordinates and picks the
 * usable ones. The main constructor checks the output shape, then decodes one pose per row.
 * Filtering tests each pose on its own, ranks the survivors by score and drops repeated faces,
 * working on indices into `poses_` so that poses are copied only when a caller wants them. The
 * dominant pose is chosen separately from all decoded poses, so one that fails the filter can
 * still be dominant. Drawing shows both outcomes.
 */
#include "detection/pose/pose_estimator_result.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "detection/palette.h"

namespace tavo::detection::pose {
namespace {

// Row layout: 17 triples of y, x, score fill indices 0 to 50; a boxed row adds yMin, xMin, yMax,
// xMax and the box score at 51 to 55.
constexpr int kKeyPoints = 17;
constexpr int kPlainRow = kKeyPoints * 3;
constexpr int kBoxedRow = kPlainRow + 5;

// Accepts {1, rows, 51}, {1, rows, 56} or four dimensions whose last two multiply to either width,
// such as {1, rows, 17, 3}. The product is taken in 64 bits so that large dimensions cannot
// overflow into a matching width.
int rowWidthOf(const std::vector<std::int32_t>& shape) {
  if (shape.size() != 3 && shape.size() != 4) throw std::invalid_argument("Expected 3 or 4 output dimensions");
  if (shape[0] != 1) throw std::invalid_argument("Expected outputShape[0] == 1");
  std::int64_t width = shape[2];
  if (shape.size() == 4) width *= shape[3];
  if (width != kPlainRow && width != kBoxedRow) {
    throw std::invalid_argument("Expected dimensions 3 and 4 to multiply to 17*3=51 or 56.");
  }
  return static_cast<int>(width);
}

// A NaN score never replaces `best`, because the comparison inside std::max is false for it; if
// all scores are NaN the result is minus infinity.
float maxKeyPointScore(const Pose& pose) {
  float best = -std::numeric_limits<float>::infinity();
  for (const auto& point : pose.keyPoints()) best = std::max(best, point.score());
  return best;
}

void sortByScore(std::vector<Pose>& poses) {
  std::stable_sort(poses.begin(), poses.end(),
                   [](const Pose& a, const Pose& b) { return a.getScore() > b.getScore(); });
}

}  // namespace

PoseEstimatorResult::PoseEstimatorResult(const std::vector<float>& rawData,
                                         const std::vector<std::int32_t>& outputShape,
                                         const CoordinatePadder& coordinateMapper, cv::Size2d fullFrameSize)
    : fullFrameSize_(fullFrameSize),
      frameAspectRatio_(fullFrameSize.height > 0 ? static_cast<float>(fullFrameSize.width / fullFrameSize.height)
                                                 : 1.7777778f) {
  // Must come before `outputShape[1]` is read: it throws unless there are at least three
  // dimensions.
  const int rowWidth = rowWidthOf(outputShape);
  hasBoxes_ = rowWidth == kBoxedRow;
  const std::int64_t rows = outputShape[1];
  // The declared row count decides; data shorter than it would be read past its end.
  if (rows < 0 || static_cast<std::int64_t>(rawData.size()) < rows * rowWidth) {
    throw std::invalid_argument("Expected " + std::to_string(rows) + " rows of " + std::to_string(rowWidth) +
                                " values but the output holds " + std::to_string(rawData.size()));
  }
  poses_.reserve(static_cast<std::size_t>(rows));
  for (std::int64_t row = 0; row < rows; ++row) {
    const float* out = rawData.data() + row * rowWidth;
    std::vector<KeyPoint> keyPoints;
    keyPoints.reserve(kKeyPoints);
    for (int k = 0; k < kKeyPoints; ++k) {
      // The model gives y before x, hence the swapped offsets.
      keyPoints.emplace_back(coordinateMapper.toFrameX(out[3 * k + 1]), coordinateMapper.toFrameY(out[3 * k]),
                             out[3 * k + 2]);
    }
    // Without a model box, the box spans the key points and scores 1.0, so such poses all tie on
    // score. It has to be built before `keyPoints` is moved from below.
    auto box = hasBoxes_ ? BoundingBox(coordinateMapper.toFrameX(out[52]), coordinateMapper.toFrameX(out[54]),
                                       coordinateMapper.toFrameY(out[51]), coordinateMapper.toFrameY(out[53]), out[55])
                         : BoundingBox::containing(keyPoints, 1.0f);
    poses_.emplace_back(std::move(keyPoints), std::move(box), frameAspectRatio_);
  }
}

// The poses keep the aspect ratio they were built with; the one derived here from the frame size
// is not applied to them.
PoseEstimatorResult::PoseEstimatorResult(std::vector<Pose> poses, cv::Size2d fullFrameSize, bool hasBoxes)
    : poses_(std::move(poses)),
      fullFrameSize_(fullFrameSize),
      frameAspectRatio_(fullFrameSize.height > 0 ? static_cast<float>(fullFrameSize.width / fullFrameSize.height)
                                                 : 1.7777778f),
      hasBoxes_(hasBoxes) {}

// A NaN pose score passes the first test, as NaN is not below the threshold, which is why the
// ranking has to handle it. A NaN face centre or face score fails, since those tests ask for the
// value to be in range.
bool PoseEstimatorResult::isPoseValid(const Pose& pose) {
  if (pose.getScore() < POSE_FILTER_SCORE_THRESHOLD) return false;
  const auto face = pose.getFaceBoundingBox();
  if (face.yMax() - face.yMin() < MIN_FACE_HEIGHT) return false;
  const float centreX = (face.xMin() + face.xMax()) / 2;
  const float centreY = (face.yMin() + face.yMax()) / 2;
  auto inside = [](float value) { return value >= FACE_BORDER_LIMIT && value <= 1 - FACE_BORDER_LIMIT; };
  if (!inside(centreX) || !inside(centreY)) return false;
  return face.score() >= POSE_FACE_FILTER_SCORE_THRESHOLD;
}

std::vector<Pose> PoseEstimatorResult::getFilteredPoses() const {
  std::vector<Pose> filtered;
  for (const std::size_t index : getFilteredPoseIndices()) filtered.push_back(poses_[index]);
  return filtered;
}

std::vector<std::size_t> PoseEstimatorResult::getFilteredPoseIndices() const {
  std::vector<std::size_t> valid;
  getFilteredPoseIndices(valid);
  return valid;
}

// Clears `valid` but keeps its capacity, so a caller can reuse one vector between frames. The
// result is ordered from highest score to lowest, ties in model order.
void PoseEstimatorResult::getFilteredPoseIndices(std::vector<std::size_t>& valid) const {
  valid.clear();
  valid.reserve(poses_.size());
  bool anyNan = false;
  for (std::size_t i = 0; i < poses_.size(); ++i) {
    if (!isPoseValid(poses_[i])) continue;
    valid.push_back(i);
    anyNan = anyNan || std::isnan(poses_[i].getScore());
  }
  const auto higher = [this](std::size_t a, std::size_t b) { return poses_[a].getScore() > poses_[b].getScore(); };
  if (anyNan) {
    // NaN breaks the ordering, so only the library's own sort gives the order it always gave.
    std::stable_sort(valid.begin(), valid.end(), higher);
  } else {
    // Stable like any stable sort under a true ordering, without the buffer stable_sort allocates; the model
    // reports few poses, mostly in score order already.
    for (std::size_t i = 1; i < valid.size(); ++i) {
      // The comparison is strict, so equal scores never swap.
      for (std::size_t k = i; k > 0 && higher(valid[k], valid[k - 1]); --k) std::swap(valid[k], valid[k - 1]);
    }
  }
  // A pose goes when an earlier (better) one shows the same face, whether or not that one stays. Noses a limit
  // apart on one axis show two faces (as hasIdenticalFaceKeyPoints finds first), so a sweep over the noses in x
  // order meets only the pairs that can match instead of every pair of a crowd. A nose whose x is not finite
  // matches none.
  if (valid.size() < 2) return;
  struct Nose {
    float x;
    float y;
    std::size_t rank;  // its place in `valid`
  };
  // On the stack for the poses of a usual frame.
  constexpr std::size_t kStackPoses = 64;
  // Left uninitialised: only the first `count` entries are written and read. The removal flags are
  // read for each rank and so start at zero.
  std::array<Nose, kStackPoses> stackNoses;
  std::array<std::uint8_t, kStackPoses> stackRemoved{};
  std::vector<Nose> heapNoses;
  std::vector<std::uint8_t> heapRemoved;
  Nose* noses = stackNoses.data();
  std::uint8_t* removed = stackRemoved.data();
  if (valid.size() > kStackPoses) {
    heapNoses.resize(valid.size());
    heapRemoved.assign(valid.size(), 0);
    noses = heapNoses.data();
    removed = heapRemoved.data();
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const KeyPoint& nose = poses_[valid[i]].getKeyPoint(KeyPointLocation::NOSE);
    // Non-finite x values must stay out, as NaN would break the strict ordering std::sort
    // requires.
    if (std::isfinite(nose.x())) noses[count++] = {nose.x(), nose.y(), i};
  }
  std::sort(noses, noses + count, [](const Nose& a, const Nose& b) { return a.x < b.x; });
  bool anyRemoved = false;
  for (std::size_t a = 0; a < count; ++a) {
    // Sorted x lets the loop stop at the first gap reaching the limit of 0.05: from 0.10 it tests
    // 0.13 and stops at 0.16.
    for (std::size_t b = a + 1; b < count && noses[b].x - noses[a].x < Pose::kIdenticalFaceDistance; ++b) {
      if (!(std::abs(noses[a].y - noses[b].y) < Pose::kIdenticalFaceDistance)) continue;
      const std::size_t earlier = std::min(noses[a].rank, noses[b].rank);
      const std::size_t later = std::max(noses[a].rank, noses[b].rank);
      // Only the later pose's flag is checked. If B matches A and C matches B, both B and C go,
      // even when C does not match A, so the order in which the sweep meets the pairs does not
      // affect the result.
      if (removed[later] != 0) continue;
      if (poses_[valid[later]].hasIdenticalFaceKeyPoints(poses_[valid[earlier]])) {
        removed[later] = 1;
        anyRemoved = true;
      }
    }
  }
  if (!anyRemoved) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Compacts in place: `kept` never exceeds `i`, so no unread index is overwritten, and the
    // score order survives.
    if (removed[i] == 0) valid[kept++] = valid[i];
  }
  valid.resize(kept);
}

std::optional<Pose> PoseEstimatorResult::getDominantPose() const {
  std::vector<Pose> candidates;
  for (const auto& pose : poses_) {
    // Compared as double: a score of 0.2f widens to slightly more than 0.2 and so passes.
    if (static_cast<double>(maxKeyPointScore(pose)) > 0.2) candidates.push_back(pose);
  }
  if (candidates.empty()) return std::nullopt;
  sortByScore(candidates);
  const float best = candidates.front().getScore();
  if (best < 0.1f) return std::nullopt;
  double sum = 0.0;
  for (const auto& pose : candidates) sum += pose.getScore();
  // The best must outweigh all other candidates together. Scores 0.9, 0.5, 0.3 give 1.8 > 1.7, a
  // dominant pose; 0.9, 0.6, 0.4 give 1.8 against 1.9, none. With unboxed poses all at 1.0, two
  // candidates already give 2 > 2, so none.
  if (static_cast<double>(2.0f * best) > sum) return candidates.front();
  return std::nullopt;
}

void PoseEstimatorResult::draw(cv::Mat& image) const {
  const auto filtered = getFilteredPoses();
  int failed = 0;
  for (const auto& pose : poses_) {
    // Matches by key points and box, not by index, so a dropped pose equal to a kept one is
    // neither drawn grey nor counted as failed.
    if (pose.getScore() > 0.1f && std::find(filtered.begin(), filtered.end(), pose) == filtered.end()) {
      pose.draw(image, Palette::GREY);
      ++failed;
    }
  }
  // Drawn after the grey ones so that the valid poses lie on top.
  for (const auto& pose : filtered) pose.draw(image, Palette::RED);
  const std::string summary = std::to_string(filtered.size()) + " valid poses, " + std::to_string(failed) +
                              " failed filtering, dominant: " + (getDominantPose() ? "true" : "false");
  cv::putText(image, summary, cv::Point(5, 20), cv::FONT_HERSHEY_PLAIN, 1.0, Palette::RED, 1);
}

}  // namespace tavo::detection::pose
