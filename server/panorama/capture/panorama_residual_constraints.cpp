/*
 * Measures how neighbouring panorama frames are displaced against each other. Projected frames are
 * first reduced to working frames, adjacencyPairs picks which of them to compare, and match finds
 * features in one pair's overlap, matches them both ways and hands the surviving points to
 * estimate. That step fits a similarity, tests it with reprojectionError and withinPairLimits, and
 * returns a constraint or nothing. Points stay in working-canvas pixels throughout, so both frames
 * of a pair need the same canvas size. Pairs hold pointers into the frame vector, which must stay
 * in place while they are used.
 */
#include "panorama/capture/panorama_residual_constraints.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <unordered_map>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "panorama/capture/panorama_projection.h"

namespace tavo::panorama {
namespace {

// Upper limit on the features ORB keeps from one detection.
constexpr int kMaxFeatures = 1500;
// How far an area reduction reaches beyond the scaled rectangle.
constexpr int kReducedMargin = 2;

// Different cells may share a hash, for example (0, 31) and (1, 0) both give 31. The map still
// tells them apart because it compares the cells themselves.
struct CellHash {
  std::size_t operator()(const PanoramaResidualGridCell& cell) const {
    return static_cast<std::size_t>(cell.hashCode());
  }
};

// A canvas-sized matrix of `background` with `part` placed on `area`.
cv::Mat onCanvas(const cv::Mat& part, cv::Rect area, cv::Size canvas, int type, const cv::Scalar& background) {
  cv::Mat full(canvas, type, background);
  // The copy writes through a view into `full`, so `part` must have exactly the size of `area`. An
  // empty area leaves plain background.
  if (!area.empty()) part.copyTo(full(area));
  return full;
}

// estimate gives these narrowed copies to OpenCV and keeps the doubles for the error and the
// stored matches.
std::vector<cv::Point2f> floatPoints(const std::vector<cv::Point2d>& points) {
  std::vector<cv::Point2f> converted;
  converted.reserve(points.size());
  for (const auto& p : points) converted.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return converted;
}

}  // namespace

// The scale is stored as its logarithm, so 0 means unchanged size. With scale 2, a quarter turn
// and translation (1, 2) the rows are about (0, -2, 1) and (2, 0, 2).
cv::Mat PanoramaResidualTransform::affineMatrix() const {
  double s = std::exp(logScale);
  return (cv::Mat_<double>(2, 3) << s * std::cos(rotation), -s * std::sin(rotation), translationX,
          s * std::sin(rotation), s * std::cos(rotation), translationY);
}

// Must stay the same mapping as affineMatrix: scale and rotate about the origin first, then
// translate.
cv::Point2d PanoramaResidualTransform::apply(cv::Point2d point) const {
  double s = std::exp(logScale);
  double c = s * std::cos(rotation);
  double d = s * std::sin(rotation);
  return {c * point.x - d * point.y + translationX, d * point.x + c * point.y + translationY};
}

// Compares bit patterns, so 0.0 and -0.0 differ, while two NaNs are equal whatever their payload.
// The defaulted comparison of a constraint uses this for its transform.
bool PanoramaResidualTransform::operator==(const PanoramaResidualTransform& other) const {
  auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  auto same = [&](double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); };
  return same(translationX, other.translationX) && same(translationY, other.translationY) &&
         same(rotation, other.rotation) && same(logScale, other.logScale);
}

std::string PanoramaResidualTransform::toString() const {
  return core::RecordText("PanoramaResidualTransform")
      .add("translationX", translationX)
      .add("translationY", translationY)
      .add("rotation", rotation)
      .add("logScale", logScale)
      .str();
}

std::string PanoramaResidualResult::toString() const {
  return core::RecordText("PanoramaResidualResult")
      .add("transforms", transforms)
      .add("diagnostics", diagnostics)
      .add("message", message)
      .str();
}

// Cross-checking is off because OpenCV's brute-force matcher allows it only for one neighbour per
// query, and the ratio test needs two. match does the mutual check itself.
PanoramaRegistrationPrimitives::PanoramaRegistrationPrimitives()
    : detector_(cv::ORB::create(kMaxFeatures)), matcher_(cv::BFMatcher::create(cv::NORM_HAMMING, false)) {}

// Moving a cv::Mat takes over its reference without copying pixels, so a caller that wants the
// frame to own its data must pass matrices nobody else writes to, as `from` does with clones.
PanoramaResidualWorkingFrame::PanoramaResidualWorkingFrame(std::int32_t index, std::int32_t row, std::int32_t column,
                                                           cv::Mat image, cv::Mat mask, cv::Rect area, cv::Size canvas,
                                                           cv::Vec3b fill)
    : index_(index),
      row_(row),
      column_(column),
      image_(std::move(image)),
      mask_(std::move(mask)),
      area_(area),
      canvas_(canvas),
      fill_(fill) {}

PanoramaResidualWorkingFrame PanoramaResidualWorkingFrame::from(std::int32_t index,
                                                                const PanoramaResidualProjectedFrame& frame,
                                                                double scale) {
  // A side never drops below one pixel: width 1 at scale 0.25 would round to 0, and cv::resize
  // needs a non-empty target.
  cv::Size canvas(std::max(1, core::roundToInt(scale * frame.canvas.width)),
                  std::max(1, core::roundToInt(scale * frame.canvas.height)));
  const auto& metadata = *frame.metadata;
  // The sizes are compared, not the scale, since a scale just under 1 can round back to the same
  // canvas: 0.9999 * 400 becomes 400. The pixels are cloned so the working frame stays independent
  // of the projected one.
  if (canvas == frame.canvas) {
    return {index,      metadata.row(), metadata.column(), frame.image->clone(), frame.mask->clone(),
            frame.area, canvas,         frame.fill};
  }
  // A reduction by area mixes neighbouring pixels, so the frame is reduced as the whole canvas and only the
  // part it reaches is kept.
  cv::Mat image, mask;
  cv::resize(imageOnCanvas(*frame.image, frame.area, frame.canvas, frame.fill), image, canvas, 0, 0, cv::INTER_AREA);
  // Nearest-pixel sampling brings no in-between values into the mask, whereas averaging would blur
  // its edge.
  cv::resize(onCanvas(*frame.mask, frame.area, frame.canvas, CV_8UC1, cv::Scalar()), mask, canvas, 0, 0,
             cv::INTER_NEAREST);
  cv::Rect area;
  if (!frame.area.empty()) {
    // The real size ratio is used because rounding moves it away from `scale`: width 403 at 0.37
    // becomes 149, a ratio of about 0.3697.
    double sx = static_cast<double>(canvas.width) / frame.canvas.width;
    double sy = static_cast<double>(canvas.height) / frame.canvas.height;
    // Rounding outwards plus the margin keeps every reduced pixel the rectangle influences. At
    // ratio 0.5, a span from x = 101 to 301 becomes floor(50.5) - 2 = 48 to ceil(150.5) + 2 = 153.
    int x0 = static_cast<int>(std::floor(frame.area.x * sx)) - kReducedMargin;
    int y0 = static_cast<int>(std::floor(frame.area.y * sy)) - kReducedMargin;
    int x1 = static_cast<int>(std::ceil(frame.area.br().x * sx)) + kReducedMargin;
    int y1 = static_cast<int>(std::ceil(frame.area.br().y * sy)) + kReducedMargin;
    // The margin may run past the border, such as x = -2 for a rectangle starting at 0, so the
    // result is clipped to the canvas.
    area = cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(cv::Point(), canvas);
  }
  // Cloning the part lets the full canvas matrix be freed; a plain view would keep all of it
  // alive.
  cv::Mat keptImage = area.empty() ? cv::Mat() : image(area).clone();
  cv::Mat keptMask = area.empty() ? cv::Mat() : mask(area).clone();
  return {index, metadata.row(), metadata.column(), std::move(keptImage), std::move(keptMask),
          area,  canvas,         frame.fill};
}

cv::Mat PanoramaResidualWorkingFrame::canvasImage() const {
  return imageOnCanvas(image_, area_, canvas_, fill_);
}

cv::Mat PanoramaResidualWorkingFrame::canvasMask() const {
  return onCanvas(mask_, area_, canvas_, CV_8UC1, cv::Scalar());
}

void PanoramaResidualWorkingFrame::close() {
  mask_.release();
  image_.release();
}

std::string PanoramaResidualWorkingFrame::toString() const {
  return core::RecordText("PanoramaResidualWorkingFrame")
      .add("index", index_)
      .add("row", row_)
      .add("column", column_)
      .add("area", std::to_string(area_.x) + "," + std::to_string(area_.y) + " " + std::to_string(area_.width) + "x" +
                       std::to_string(area_.height))
      .str();
}

std::string PanoramaResidualPointPair::toString() const {
  auto point = [](cv::Point2d p) { return "(" + core::formatDouble(p.x) + ", " + core::formatDouble(p.y) + ")"; };
  return core::RecordText("PanoramaResidualPointPair").add("first", point(first)).add("second", point(second)).str();
}

std::string PanoramaResidualConstraint::toString() const {
  return core::RecordText("PanoramaResidualConstraint")
      .add("first", first)
      .add("second", second)
      .add("transform", transform)
      .add("inlierCount", inlierCount)
      .add("inlierRatio", inlierRatio)
      .add("residualError", residualError)
      .add("confidence", confidence)
      .add("matches", matches)
      .str();
}

std::string PanoramaResidualGridCell::toString() const {
  return core::RecordText("PanoramaResidualGridCell").add("row", row).add("column", column).str();
}

namespace residual {

// A null `second` means the grid has no frame in that cell, and no pair is added.
void addPair(std::vector<PanoramaResidualFramePair>& pairs, const PanoramaResidualWorkingFrame* first,
             const PanoramaResidualWorkingFrame* second) {
  if (second) pairs.push_back({first, second});
}

std::vector<PanoramaResidualFramePair> adjacencyPairs(const std::vector<PanoramaResidualWorkingFrame>& frames,
                                                      bool fullPan) {
  std::unordered_map<PanoramaResidualGridCell, const PanoramaResidualWorkingFrame*, CellHash> cells;
  // If two frames share a cell, the later one is the neighbour others find, though both still look
  // for neighbours of their own.
  for (const auto& frame : frames) cells[{frame.row(), frame.column()}] = &frame;
  auto at = [&](std::int32_t row, std::int32_t column) -> const PanoramaResidualWorkingFrame* {
    auto found = cells.find({row, column});
    return found == cells.end() ? nullptr : found->second;
  };
  std::vector<PanoramaResidualFramePair> pairs;
  for (const auto& frame : frames) {
    addPair(pairs, &frame, at(frame.row(), frame.column() + 1));
    addPair(pairs, &frame, at(frame.row() + 1, frame.column()));
  }
  if (!fullPan) return pairs;
  // The ordered map makes the closing pairs come out by ascending row, after all neighbour pairs.
  std::map<std::int32_t, std::vector<const PanoramaResidualWorkingFrame*>> rows;
  for (const auto& frame : frames) rows[frame.row()].push_back(&frame);
  for (const auto& [row, members] : rows) {
    // With two adjacent columns the closing pair would repeat the neighbour pair already found.
    if (members.size() < 3) continue;
    const auto* leftmost = members.front();
    const auto* rightmost = members.front();
    for (const auto* member : members) {
      if (member->column() < leftmost->column()) leftmost = member;
      if (member->column() > rightmost->column()) rightmost = member;
    }
    pairs.push_back({leftmost, rightmost});
  }
  return pairs;
}

std::map<int, int> ratioMatches(const std::vector<std::vector<cv::DMatch>>& knnMatches) {
  std::map<int, int> kept;
  for (const auto& candidates : knnMatches) {
    if (candidates.size() < 2) continue;
    // The comparison is strict: against a second distance of 20 the best must be below 15, and 15
    // itself is dropped. Two equally good candidates are therefore ambiguous and never kept.
    if (static_cast<double>(candidates[0].distance) < kRatioTest * static_cast<double>(candidates[1].distance)) {
      kept[candidates[0].queryIdx] = candidates[0].trainIdx;
    }
  }
  return kept;
}

std::optional<PanoramaResidualConstraint> match(const PanoramaResidualWorkingFrame& first,
                                                const PanoramaResidualWorkingFrame& second, cv::ORB& detector,
                                                cv::DescriptorMatcher& matcher) {
  if (first.canvas() != second.canvas()) {
    throw std::invalid_argument("Working frames of one registration must share their canvas size");
  }
  // Both masks are 0 outside their rectangles, so only the common part can overlap.
  cv::Rect common = first.area() & second.area();
  if (common.empty()) return std::nullopt;
  // The detector takes a mask as large as its image, so the overlap is laid out on the whole
  // canvas even though only `common` is filled.
  cv::Mat overlap = cv::Mat::zeros(first.canvas(), CV_8UC1);
  // Each stored mask starts at its own area's corner, so the common rectangle is shifted into that
  // frame's coordinates. If it starts at x = 140 and the second area does too, the second mask is
  // read from column 0.
  cv::bitwise_and(first.mask()(common - first.area().tl()), second.mask()(common - second.area().tl()),
                  overlap(common));
  if (cv::countNonZero(overlap(common)) < kMinimumOverlapPixels) return std::nullopt;

  // Features are searched on the full canvas form, so keypoints of both frames come out in canvas
  // coordinates and need no offset.
  auto grey = [](const PanoramaResidualWorkingFrame& frame) {
    cv::Mat image;
    cv::cvtColor(frame.canvasImage(), image, cv::COLOR_BGR2GRAY);
    return image;
  };
  std::vector<cv::KeyPoint> firstKeys, secondKeys;
  cv::Mat firstDescriptors, secondDescriptors;
  detector.detectAndCompute(grey(first), overlap, firstKeys, firstDescriptors);
  // Checked before the second detection, which would be wasted work for a pair that cannot reach
  // the minimum.
  if (firstDescriptors.rows < kMinimumFeatures) return std::nullopt;
  detector.detectAndCompute(grey(second), overlap, secondKeys, secondDescriptors);
  if (secondDescriptors.rows < kMinimumFeatures) return std::nullopt;

  std::vector<std::vector<cv::DMatch>> forward, backward;
  // The two nearest candidates are needed for the ratio test. In the backward call the roles swap,
  // so its query indices refer to the second frame.
  matcher.knnMatch(firstDescriptors, secondDescriptors, forward, 2);
  matcher.knnMatch(secondDescriptors, firstDescriptors, backward, 2);
  auto forwardMap = ratioMatches(forward);
  auto backwardMap = ratioMatches(backward);
  std::vector<cv::Point2d> firstPoints, secondPoints;
  // Forward 3 to 7 survives only if backward also maps 7 to 3. Walking the ordered map gives the
  // points in ascending query order, which keeps the input to the estimate repeatable.
  for (const auto& [query, train] : forwardMap) {
    auto back = backwardMap.find(train);
    if (back == backwardMap.end() || back->second != query) continue;
    firstPoints.emplace_back(firstKeys[query].pt.x, firstKeys[query].pt.y);
    secondPoints.emplace_back(secondKeys[train].pt.x, secondKeys[train].pt.y);
  }
  if (static_cast<int>(firstPoints.size()) < kMinimumFeatures) return std::nullopt;
  return estimate(first.index(), second.index(), firstPoints, secondPoints);
}

// Fits second = transform(first) to points paired by index; both lists must have the same length.
std::optional<PanoramaResidualConstraint> estimate(std::int32_t firstIndex, std::int32_t secondIndex,
                                                   const std::vector<cv::Point2d>& firstPoints,
                                                   const std::vector<cv::Point2d>& secondPoints) {
  auto from = floatPoints(firstPoints);
  auto to = floatPoints(secondPoints);
  std::vector<std::uint8_t> inliers;
  // Puts the calling thread's default OpenCV generator into a fixed state before every estimate,
  // so later draws from it on that thread continue from here too.
  cv::setRNGSeed(static_cast<int>(kEstimationSeed));
  // The fit allows only rotation, uniform scale and translation. It gets up to 2000 RANSAC
  // iterations at confidence 0.99, then 10 refining iterations.
  cv::Mat m = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, kReprojectionThreshold, 2000, 0.99, 10);
  if (m.empty()) return std::nullopt;
  // Inverts affineMatrix: the first column is (s cos, s sin), so its angle is the rotation and its
  // length the scale.
  PanoramaResidualTransform transform{m.at<double>(0, 2), m.at<double>(1, 2),
                                      std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)),
                                      std::log(std::hypot(m.at<double>(0, 0), m.at<double>(1, 0)))};
  auto inlierCount = static_cast<std::int32_t>(std::count_if(inliers.begin(), inliers.end(), [](auto v) { return v; }));
  // The share is taken of all mutual matches: 12 of 26 is about 0.46 and passes, 12 of 27 is about
  // 0.44 and fails.
  double inlierRatio = static_cast<double>(inlierCount) / static_cast<double>(firstPoints.size());
  double error = reprojectionError(firstPoints, secondPoints, inliers, transform);
  if (inlierCount < kMinimumFeatures || inlierRatio < kMinimumInlierRatio || error > kReprojectionThreshold ||
      !withinPairLimits(transform)) {
    return std::nullopt;
  }
  PanoramaResidualConstraint constraint{
      firstIndex, secondIndex, transform, inlierCount, inlierRatio, error, confidence(inlierCount, inlierRatio, error),
      {}};
  for (std::size_t i = 0; i < firstPoints.size(); ++i) {
    if (inliers[i]) constraint.matches.push_back({firstPoints[i], secondPoints[i]});
  }
  return constraint;
}

double reprojectionError(const std::vector<cv::Point2d>& firstPoints, const std::vector<cv::Point2d>& secondPoints,
                         const std::vector<std::uint8_t>& inliers, const PanoramaResidualTransform& transform) {
  double sum = 0.0;
  int count = 0;
  // Stops at the shortest of the three lists, so uneven input is never read past its end.
  for (std::size_t i = 0; i < inliers.size() && i < firstPoints.size() && i < secondPoints.size(); ++i) {
    if (!inliers[i]) continue;
    auto moved = transform.apply(firstPoints[i]);
    sum += std::hypot(moved.x - secondPoints[i].x, moved.y - secondPoints[i].y);
    ++count;
  }
  // Infinity makes estimate refuse a fit without inliers, where 0 would look perfect.
  return count == 0 ? std::numeric_limits<double>::infinity() : sum / count;
}

// Bounds are inclusive, and a NaN fails because its comparisons are false. Translation is limited
// by length, so (20, 15) is refused at 25 although each part is below 24.
bool withinPairLimits(const PanoramaResidualTransform& transform) {
  double scale = std::exp(transform.logScale);
  return scale >= kMinimumScale && scale <= kMaximumScale && std::abs(transform.rotation) <= kMaximumRotation &&
         std::hypot(transform.translationX, transform.translationY) <= kMaximumTranslation;
}

double confidence(std::int32_t inlierCount, double inlierRatio, double residualError) {
  // The count stops adding weight at 40 inliers, and the error factor reaches 0 at 5 pixels. The
  // weakest fit estimate accepts, 12 inliers at ratio 0.45 and error 2.5, gives 0.45 * 0.3 * 0.5 =
  // 0.0675, above the floor.
  double weight = inlierRatio * std::min(inlierCount / 40.0, 1.0) * (1.0 - residualError / 5.0);
  return std::min(std::max(weight, 0.01), 1.0);
}

}  // namespace residual
}  // namespace tavo::panorama
