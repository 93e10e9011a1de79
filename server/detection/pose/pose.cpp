#include "detection/pose/pose.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"
#include "detection/pose/head_size_estimator.h"
#include "detection/rectangle.h"

namespace tavo::detection::pose {
namespace {

using L = KeyPointLocation;

constexpr std::array<KeyPointLocation, 7> kCriticalKeyPoints = {
    L::NOSE, L::LEFT_EAR, L::RIGHT_EAR, L::LEFT_SHOULDER, L::RIGHT_SHOULDER, L::LEFT_HIP, L::RIGHT_HIP,
};

constexpr std::array<std::pair<KeyPointLocation, KeyPointLocation>, 16> kSkeletonEdges = {{
    {L::NOSE, L::LEFT_EYE},
    {L::NOSE, L::RIGHT_EYE},
    {L::LEFT_EYE, L::LEFT_EAR},
    {L::RIGHT_EYE, L::RIGHT_EAR},
    {L::LEFT_SHOULDER, L::RIGHT_SHOULDER},
    {L::LEFT_SHOULDER, L::LEFT_ELBOW},
    {L::LEFT_ELBOW, L::LEFT_WRIST},
    {L::RIGHT_SHOULDER, L::RIGHT_ELBOW},
    {L::RIGHT_ELBOW, L::RIGHT_WRIST},
    {L::LEFT_SHOULDER, L::LEFT_HIP},
    {L::RIGHT_SHOULDER, L::RIGHT_HIP},
    {L::LEFT_HIP, L::RIGHT_HIP},
    {L::LEFT_HIP, L::LEFT_KNEE},
    {L::LEFT_KNEE, L::LEFT_ANKLE},
    {L::RIGHT_HIP, L::RIGHT_KNEE},
    {L::RIGHT_KNEE, L::RIGHT_ANKLE},
}};

constexpr float kDrawScore = 0.2f;
constexpr float kCriticalScore = 0.1f;
// The face box is shaped for a 16:9 frame; other frame shapes scale its height by their aspect.
constexpr float kReferenceAspectRatio = 1.7777778f;

// The pixel of a normalised position, truncated toward zero.
cv::Point pixelOf(float x, float y, const cv::Mat& image) {
  return {core::truncateToInt(x * static_cast<float>(image.cols)),
          core::truncateToInt(y * static_cast<float>(image.rows))};
}

void putLabel(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour, int lineType) {
  cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 1, lineType);
}

// The value, computed unless it is set already; a value that fails is left unset (null), so that its first use
// reports the failure where it always did.
template <typename T, typename Compute>
const T* computeUnshared(core::LazyValue<T>& value, Compute compute) {
  if (const T* set = value.ifSet()) return set;
  try {
    return &value.setUnshared(compute());
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

Pose::Pose(std::vector<KeyPoint> keyPoints, std::optional<BoundingBox> boundingBox, float frameAspectRatio)
    : keyPoints_(std::make_shared<const std::vector<KeyPoint>>(std::move(keyPoints))),
      boundingBox_(std::move(boundingBox)),
      frameAspectRatio_(frameAspectRatio) {
  if (keyPoints_->size() != kKeyPointCount) {
    throw std::invalid_argument("A pose needs 17 key points, not " + std::to_string(keyPoints_->size()));
  }
}

Pose::Pose(const Pose& pose, float boxScore) : Pose(pose) {
  if (boundingBox_) {
    boundingBox_->setScore(boxScore);
    // The critical box carries the pose's score; the other cached values do not depend on it.
    criticalBox_.resetUnshared();
  }
  computeDerivedUnshared();
}

Pose Pose::withBoxScore(float score) const {
  return {*this, score};
}

void Pose::computeDerivedUnshared() {
  // In dependency order, each from the one before it; one that fails leaves what derives from it to its first use,
  // which fails the same way.
  computeUnshared(faceBox_, [this] { return computeFaceBoundingBox(); });
  const float* headHeight =
      computeUnshared(headHeight_, [this] { return HeadSizeEstimator::estimateHeadHeight(*this); });
  if (headHeight == nullptr) return;
  const BoundingBox* head = computeUnshared(headBox_, [&] { return computeHeadBoundingBox(*headHeight); });
  if (head == nullptr) return;
  const BoundingBox* trackable = computeUnshared(trackableBox_, [&] { return computeTrackableBox(*head); });
  if (trackable == nullptr) return;
  computeUnshared(criticalBox_, [&] { return computeCriticalBox(*trackable); });
}

bool Pose::hasIdenticalFaceKeyPoints(const Pose& other) const {
  // The distances are never negative, so a partial sum at the limit already decides (a NaN decides nothing
  // early and fails at the end).
  float sum = 0.0f;
  for (std::size_t i = 0; i < kFaceKeyPointCount; ++i) {
    // No distance is below either coordinate's difference, so one of those at the limit decides without a root:
    // the filter compares every pair of poses of a frame, and most pairs are far apart.
    const KeyPoint& mine = keyPoints()[i];
    const KeyPoint& theirs = other.keyPoints()[i];
    const float dx = std::abs(mine.x() - theirs.x());
    const float dy = std::abs(mine.y() - theirs.y());
    if (dx >= kIdenticalFaceDistance || dy >= kIdenticalFaceDistance) return false;
    sum += KeyPoint::distance(mine, theirs);
    if (sum >= kIdenticalFaceDistance) return false;
  }
  return sum < kIdenticalFaceDistance;
}

const BoundingBox& Pose::faceBoundingBoxOnce() const {
  return faceBox_.get([this] { return computeFaceBoundingBox(); });
}

BoundingBox Pose::computeFaceBoundingBox() const {
  const std::span<const KeyPoint> face = getFaceKeyPoints();
  const Rectangle r = Rectangle::containing(face);
  const KeyPoint& leftEye = getKeyPoint(L::LEFT_EYE);
  const KeyPoint& rightEye = getKeyPoint(L::RIGHT_EYE);

  const float faceWidth = r.xMax() - r.xMin();
  float height = faceWidth * 2.2f * frameAspectRatio_ / kReferenceAspectRatio;
  float centerY = (r.yMin() + r.yMax()) / 2;
  // Reach down to the lower eye when it lies below the face points' centre.
  const float lowerEye = std::max(leftEye.y(), rightEye.y());
  if (lowerEye > centerY) {
    height += (lowerEye - centerY) * 2;
    centerY = lowerEye;
  }
  const float centerX = (leftEye.x() + rightEye.x()) / 2;
  const float eyeDistance = std::abs(leftEye.x() - rightEye.x());
  const float width = (faceWidth * 1.1f + eyeDistance * 2) / 2;

  double scoreSum = 0.0;
  for (const KeyPoint& point : face) scoreSum += point.score();
  const auto score = static_cast<float>(scoreSum / static_cast<double>(face.size()));
  return BoundingBox::around(centerX, centerY, width, height, score);
}

KeyPoint Pose::getFaceCenter() const {
  return KeyPoint::average(getKeyPoint(L::LEFT_EYE), getKeyPoint(L::RIGHT_EYE));
}

float Pose::headHeightEstimateOnce() const {
  return headHeight_.get([this] { return HeadSizeEstimator::estimateHeadHeight(*this); });
}

const BoundingBox& Pose::headBoundingBoxOnce() const {
  return headBox_.get([this] { return computeHeadBoundingBox(getHeadHeightEstimate()); });
}

BoundingBox Pose::computeHeadBoundingBox(float height) const {
  const KeyPoint center = getHeadCenter();
  return BoundingBox::around(center.x(), center.y(), height * 0.6666667f / frameAspectRatio_, height, center.score());
}

const BoundingBox& Pose::headTrackableBoxOnce() const {
  return trackableBox_.get([this] { return computeTrackableBox(getHeadBoundingBox()); });
}

BoundingBox Pose::computeTrackableBox(const BoundingBox& head) {
  return head.scaled(2.0f, 1.5f);
}

const BoundingBox& Pose::criticalBoxOnce() const {
  return criticalBox_.get([this] { return computeCriticalBox(headTrackableBox()); });
}

BoundingBox Pose::computeCriticalBox(const BoundingBox& trackable) const {
  // Plain comparisons in any order find the extremes unless Rectangle::containing's total order would differ: every
  // tracked pose of every frame comes here, and the list is built only otherwise.
  PlainExtremes plain(trackable.xMin(), trackable.yMin());
  plain.add(trackable.xMax(), trackable.yMin());
  for (KeyPointLocation location : kCriticalKeyPoints) {
    const KeyPoint& point = getKeyPoint(location);
    if (point.score() >= kCriticalScore) plain.add(point.x(), point.y());
  }
  if (plain.agreesWithTotalOrder()) return {plain.xMin, plain.xMax, plain.yMin, plain.yMax, getScore()};
  KeyPointList<kCriticalKeyPoints.size() + 2> points;
  for (KeyPointLocation location : kCriticalKeyPoints) {
    const KeyPoint& point = getKeyPoint(location);
    if (point.score() >= kCriticalScore) points.push_back(point);
  }
  points.push_back(KeyPoint(trackable.xMin(), trackable.yMin(), trackable.score()));
  points.push_back(KeyPoint(trackable.xMax(), trackable.yMin(), trackable.score()));
  return BoundingBox::containing(points.points(), getScore());
}

BoundingBox Pose::getBoxContainingConfidentKeyPoints(float minScore) const {
  std::vector<KeyPoint> confident;
  for (const KeyPoint& point : keyPoints()) {
    if (point.score() > minScore) confident.push_back(point);
  }
  if (confident.empty()) return {0, 0, 0, 0, 0};
  return BoundingBox::containing(confident);
}

std::optional<KeyPoint> Pose::getTrackablePoint() const {
  return getHeadCenter();
}

std::optional<BoundingBox> Pose::trackableBox() const {
  return headTrackableBox();
}

void Pose::draw(cv::Mat& image) const {
  draw(image, Palette::RED);
}

void Pose::draw(cv::Mat& image, const cv::Scalar& colour) const {
  for (std::size_t i = 0; i < kKeyPointCount; ++i) {
    const KeyPoint& point = keyPoints()[i];
    if (!(point.score() >= kDrawScore)) continue;
    point.draw(image, colour, 5);
    const cv::Point at = pixelOf(point.x(), point.y(), image);
    putLabel(image, std::string(nameOf(keyPointLocationAt(i))), at, colour, cv::LINE_AA);
    putLabel(image, fmt::format("{:.2f}", point.score()), {at.x, at.y + 20}, colour, cv::LINE_AA);
  }
  for (const auto& [from, to] : kSkeletonEdges) {
    const KeyPoint& a = getKeyPoint(from);
    const KeyPoint& b = getKeyPoint(to);
    if (a.score() > kDrawScore && b.score() > kDrawScore) {
      cv::line(image, pixelOf(a.x(), a.y(), image), pixelOf(b.x(), b.y(), image), colour, 2, cv::LINE_8);
    }
  }
  if (boundingBox_) boundingBox_->draw(image, colour, false);

  const BoundingBox& face = getFaceBoundingBox();
  face.draw(image, Palette::BLUE, true);
  const float headHeight = getHeadHeightEstimate();
  const cv::Point headTop = pixelOf(face.centerX(), face.centerY() - headHeight / 2, image);
  cv::line(image, headTop, pixelOf(face.centerX(), face.centerY() + headHeight / 2, image), colour, 2);

  getBoxContainingConfidentKeyPoints(kCriticalScore).draw(image, cv::Scalar(0, 0, 0), false);
  putLabel(image, fmt::format("{:.2f}", headHeight), {headTop.x + 10, headTop.y}, Palette::GREEN, cv::LINE_8);
}

bool Pose::operator==(const Pose& other) const {
  return keyPoints() == other.keyPoints() && boundingBox_ == other.boundingBox_;
}

std::int32_t Pose::hashCode() const {
  std::int32_t listHash = 1;
  for (const KeyPoint& point : keyPoints()) listHash = core::hashCombine(listHash, point.hashCode());
  return core::hashCombine(listHash, boundingBox_ ? boundingBox_->hashCode() : 0);
}

std::string Pose::toString() const {
  return core::RecordText("Pose").add("keyPoints", keyPoints()).add("boundingBox", boundingBox_).str();
}

}  // namespace tavo::detection::pose
