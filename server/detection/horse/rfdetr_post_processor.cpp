/*
 * Turns the raw output arrays of the model into horse detections and poses. postProcess drives the
 * steps in a fixed order: decode the queries, keep the best K, suppress overlaps within each
 * class, drop horses whose key points lie in a stronger horse's box, sort, and build the poses.
 * The steps hand detection vectors from one to the next and share no state. Decoded coordinates
 * are fractions of the original frame, and a NaN coordinate is carried through decoding. The
 * record types also get their equality, hash and text here.
 */
#include "detection/horse/rfdetr_post_processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/greedy_nms.h"
#include "detection/horse/horse_and_rider_pose.h"

namespace tavo::detection::horse {

namespace {

constexpr float kLowestFloat = std::numeric_limits<float>::lowest();
constexpr float kMinDenominator = 1e-12f;
// The margin above 1 admits fractions slightly past the frame edge: 1.02 still counts as
// normalised, while 320 counts as model-input pixels.
constexpr float kNormalisedLimit = 1.5f;
constexpr float kEdgeTolerance = 1e-6f;
constexpr float kScoreTolerance = 1e-4f;
constexpr float kInsideFraction = 0.9f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// max and min that let a NaN through, so NaN coordinates stay NaN instead of being clamped to an edge.
float maxOrNaN(float a, float b) {
  // std::max alone depends on the argument order: max(1, NaN) gives 1 but max(NaN, 1) gives NaN.
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return std::max(a, b);
}

float clampOrNaN(float value, float high) {
  // Without this test the clamp below would turn NaN into 0, a believable left or top edge.
  if (std::isnan(value)) return value;
  return std::max(0.0f, std::min(value, high));
}

template <typename T>
std::int32_t hashOfArray(const std::vector<T>& values) {
  // Starting at 1 keeps an empty array apart from an absent one, which the overload for optionals
  // hashes as 0.
  std::int32_t hash = 1;
  for (const T& value : values) hash = core::hashCombine(hash, core::hashOf(value));
  return hash;
}

template <typename T>
std::int32_t hashOfArray(const std::optional<std::vector<T>>& values) {
  return values ? hashOfArray(*values) : 0;
}

template <typename T>
bool sameArray(const std::vector<T>& a, const std::vector<T>& b) {
  // The form with four iterators also compares the lengths, so a shorter array is unequal and is
  // never read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const T& x, const T& y) { return core::sameComponent(x, y); });
}

template <typename T>
bool sameArray(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b) {
  // Two absent arrays are equal; an absent and an empty one are not.
  if (!a || !b) return !a && !b;
  return sameArray(*a, *b);
}

std::string shapeText(const std::vector<std::int64_t>& shape) {
  return core::textOf(shape);
}

// Scores under the total order of doubles, highest first; stable, so equal scores keep their order.
void stableSortByScore(std::vector<HorseDetection>& detections) {
  std::stable_sort(detections.begin(), detections.end(), [](const HorseDetection& a, const HorseDetection& b) {
    // A plain > would treat NaN as equivalent to every number, which breaks the strict weak
    // ordering that std::stable_sort requires.
    return core::compareValues(a.score(), b.score()) > 0;
  });
}

// Both corners' scale: normalised coordinates span the frame, larger ones are model-input pixels.
void scaleToFrame(float& x, float& y, float largest, const RfdetrFrameMeta& meta, float width, float height) {
  // For a frame 1280 wide and a model input 640 wide, 0.25 becomes 320 in this branch, and 320
  // becomes 640 in the other. A NaN in largest fails the comparison and takes the pixel branch.
  if (largest <= kNormalisedLimit) {
    x *= width;
    y *= height;
  } else {
    x *= width / static_cast<float>(meta.inputWidth);
    y *= height / static_cast<float>(meta.inputHeight);
  }
}

void requireLength(std::size_t actual, std::int64_t needed, const char* output) {
  // The sign is tested first, because a negative count cast to std::size_t would become huge. A
  // need of zero or less passes.
  if (needed > 0 && actual < static_cast<std::size_t>(needed)) {
    throw std::out_of_range(std::string("The ") + output + " output holds " + std::to_string(actual) +
                            " values, its shape needs " + std::to_string(needed));
  }
}

}  // namespace

std::int32_t RfdetrFrameMeta::hashCode() const {
  std::int32_t hash = origWidth;
  hash = core::hashCombine(hash, origHeight);
  hash = core::hashCombine(hash, inputWidth);
  return core::hashCombine(hash, inputHeight);
}

std::string RfdetrFrameMeta::toString() const {
  return core::RecordText("RfdetrFrameMeta")
      .add("origWidth", origWidth)
      .add("origHeight", origHeight)
      .add("inputWidth", inputWidth)
      .add("inputHeight", inputHeight)
      .str();
}

bool RfdetrOutputTensors::operator==(const RfdetrOutputTensors& other) const {
  // Float arrays are compared element by element through sameArray, while the integer shapes can
  // use the vector's own ==.
  return sameArray(dets, other.dets) && detsShape == other.detsShape && sameArray(logits, other.logits) &&
         logitsShape == other.logitsShape && sameArray(keypoints, other.keypoints) &&
         keypointsShape == other.keypointsShape;
}

std::int32_t RfdetrOutputTensors::hashCode() const {
  // Equal records must have equal hashes, so this mixes the same six fields that operator==
  // compares. A field added to one has to be added to the other.
  std::int32_t hash = 1;
  hash = core::hashCombine(hash, hashOfArray(dets));
  hash = core::hashCombine(hash, hashOfArray(detsShape));
  hash = core::hashCombine(hash, hashOfArray(logits));
  hash = core::hashCombine(hash, hashOfArray(logitsShape));
  hash = core::hashCombine(hash, hashOfArray(keypoints));
  return core::hashCombine(hash, hashOfArray(keypointsShape));
}

std::string RfdetrOutputTensors::toString() const {
  return core::RecordText("RfdetrOutputTensors", '{', '}')
      .add("dets", dets)
      .add("detsShape", detsShape)
      .add("logits", logits)
      .add("logitsShape", logitsShape)
      .add("keypoints", keypoints ? core::textOf(*keypoints) : std::string("null"))
      .add("keypointsShape", keypointsShape ? core::textOf(*keypointsShape) : std::string("null"))
      .str();
}

bool RfdetrPostProcessConfig::operator==(const RfdetrPostProcessConfig& other) const {
  return core::sameValue(scoreThreshold, other.scoreThreshold) && topK == other.topK && applyNms == other.applyNms &&
         core::sameValue(nmsIouThreshold, other.nmsIouThreshold);
}

std::int32_t RfdetrPostProcessConfig::hashCode() const {
  std::int32_t hash = core::hashFloat(scoreThreshold);
  hash = core::hashCombine(hash, topK);
  hash = core::hashCombine(hash, core::hashOf(applyNms));
  return core::hashCombine(hash, core::hashFloat(nmsIouThreshold));
}

std::string RfdetrPostProcessConfig::toString() const {
  return core::RecordText("RfdetrPostProcessConfig")
      .add("scoreThreshold", scoreThreshold)
      .add("topK", topK)
      .add("applyNms", applyNms)
      .add("nmsIouThreshold", nmsIouThreshold)
      .str();
}

bool ClassScore::operator==(const ClassScore& other) const {
  return classId == other.classId && core::sameValue(score, other.score);
}

std::int32_t ClassScore::hashCode() const {
  return core::hashCombine(classId, core::hashFloat(score));
}

std::string ClassScore::toString() const {
  return core::RecordText("ClassScore").add("classId", classId).add("score", score).str();
}

std::int32_t KeypointInfo::hashCode() const {
  return core::hashCombine(count, core::hashOf(hasVisibility));
}

std::string KeypointInfo::toString() const {
  return core::RecordText("KeypointInfo").add("count", count).add("hasVisibility", hasVisibility).str();
}

std::int32_t HorsesAndNonHorses::hashCode() const {
  return core::hashCombine(hashOfArray(horses), hashOfArray(nonHorses));
}

std::string HorsesAndNonHorses::toString() const {
  return core::RecordText("HorsesAndNonHorses").add("horses", horses).add("nonHorses", nonHorses).str();
}

// The order of the steps matters. The K limit may return its input unsorted, overlap suppression
// groups its result by class, and the key point step puts horses first, so the sort near the end
// is what sets the final order. The poses are built from that sorted list, before it is moved into
// the result.
HorseEstimatorResult RfdetrPostProcessor::postProcess(const RfdetrOutputTensors& outputs, const RfdetrFrameMeta& meta,
                                                      const RfdetrPostProcessConfig& config) {
  const std::int32_t detectionCount = readDetCount(outputs.detsShape);
  const std::int32_t classCount = readClassCount(outputs.logitsShape);
  // More classes than the known ones are accepted: the extra columns take part in the
  // probabilities but cannot be chosen. Fewer would leave a known class without a score.
  if (classCount < kKnownClasses) {
    throw std::invalid_argument("Unexpected class count: " + std::to_string(classCount));
  }
  auto detections = decodeDetections(outputs, meta, detectionCount, classCount, kKnownClasses, config.scoreThreshold);
  detections = applyTopK(detections, config.topK);
  if (config.applyNms) detections = applyNmsPerClass(detections, config.nmsIouThreshold);
  detections = removeRedundantHorseBoxesByKeypoints(detections);
  detections = sortByScoreDesc(detections);
  auto poses = HorseAndRiderPose::fromDetections(detections);
  return {std::move(detections), std::move(poses)};
}

std::int32_t RfdetrPostProcessor::readDetCount(const std::vector<std::int64_t>& shape) {
  // A shape of [1, 300, 4] gives 300 queries. The last dimension has to be 4 because decoding
  // steps through the boxes four floats at a time.
  if (shape.size() >= 3 && shape[2] == 4) return static_cast<std::int32_t>(shape[1]);
  throw std::invalid_argument("Expected dets shape [1,N,4], got: " + shapeText(shape));
}

std::int32_t RfdetrPostProcessor::readClassCount(const std::vector<std::int64_t>& shape) {
  if (shape.size() >= 3) return static_cast<std::int32_t>(shape[2]);
  throw std::invalid_argument("Expected logits shape [1,N,C], got: " + shapeText(shape));
}

std::vector<HorseDetection> RfdetrPostProcessor::decodeDetections(const RfdetrOutputTensors& outputs,
                                                                  const RfdetrFrameMeta& meta,
                                                                  std::int32_t detectionCount, std::int32_t classCount,
                                                                  std::int32_t knownClasses, float scoreThreshold) {
  KeypointInfo info{0, false};
  // A shape of [1, N, 6, 3] means six points per query, each with x, y and a score; any last
  // dimension other than 3 is read as x and y pairs. With another number of dimensions the count
  // stays 0 and horses get an empty list.
  if (outputs.keypointsShape && outputs.keypointsShape->size() == 4) {
    info = {static_cast<std::int32_t>((*outputs.keypointsShape)[2]), (*outputs.keypointsShape)[3] == 3};
  }
  std::vector<HorseDetection> detections;
  // A model output without queries is an empty result, not an error.
  if (detectionCount < 1) return detections;

  // A short output fails the whole frame before any query is read, so no partial result can come of it.
  const auto queries = static_cast<std::int64_t>(detectionCount);
  // The count was widened to 64 bits, so these products are not computed in 32-bit arithmetic,
  // where they could overflow.
  requireLength(outputs.dets.size(), queries * 4, "box");
  requireLength(outputs.logits.size(), queries * classCount, "class");
  if (outputs.keypoints && info.count > 0) {
    requireLength(outputs.keypoints->size(), queries * info.count * (info.hasVisibility ? 3 : 2), "key point");
  }

  for (std::int32_t q = 0; q < detectionCount; ++q) {
    // A score equal to the threshold is kept, because a query is skipped only when the threshold
    // is strictly greater.
    const ClassScore best = bestClassAndScore(outputs.logits, q, classCount, knownClasses);
    // A query without any valid probability never reaches a class, whatever the threshold.
    if (best.classId < 0 || scoreThreshold > best.score) continue;
    const float* v = outputs.dets.data() + static_cast<std::size_t>(q) * 4;
    float corners[4] = {v[0], v[1], v[2], v[3]};
    // With v[2] below v[0], the values (0.5, 0.5, 0.2, 0.4) become left 0.4, top 0.3, right 0.6
    // and bottom 0.7. Otherwise the four values are used unchanged as the corners.
    if (v[2] < v[0]) {  // centre and size
      corners[0] = v[0] - v[2] * 0.5f;
      corners[1] = v[1] - v[3] * 0.5f;
      corners[2] = v[0] + v[2] * 0.5f;
      corners[3] = v[1] + v[3] * 0.5f;
    }
    BoundingBox box = scaleAndNormalizeBox(corners, meta);
    // scaleAndNormalizeBox fills in a score of 1, which has to be replaced before the box is used
    // for sorting and overlap suppression.
    box.setScore(best.score);
    const HorseDetectionClass clazz = horseDetectionClassFromId(best.classId);
    std::optional<std::vector<KeyPoint>> points;
    // Only horses get a point list, possibly an empty one. For the other classes it stays absent,
    // which counts as a different value.
    if (clazz == HorseDetectionClass::HORSE) points = decodeKeypoints(outputs.keypoints, q, info, meta);
    detections.emplace_back(clazz, box, std::move(points));
  }
  return detections;
}

// Applies a softmax over all columns of one query and picks the best of the known classes. The
// logits (2, 0, 0) give the exponentials 1, 0.135 and 0.135, their sum is 1.271, and class 0 wins
// with about 0.787.
ClassScore RfdetrPostProcessor::bestClassAndScore(std::span<const float> logits, std::int32_t queryIndex,
                                                  std::int32_t classCount, std::int32_t knownClasses) {
  const auto offset = static_cast<std::size_t>(queryIndex) * static_cast<std::size_t>(classCount);
  if (classCount < 0 || offset + static_cast<std::size_t>(classCount) > logits.size()) {
    throw std::out_of_range("Class scores of query " + std::to_string(queryIndex) + " lie beyond the output");
  }
  float maximum = kLowestFloat;
  // A single NaN logit makes the maximum NaN, and with it each difference and probability. No
  // comparison below then succeeds, so the class id stays -1 and the caller skips the query.
  for (std::int32_t c = 0; c < classCount; ++c) maximum = maxOrNaN(maximum, logits[offset + c]);
  std::vector<float> exponentials(static_cast<std::size_t>(classCount));
  float sum = 0.0f;
  for (std::int32_t c = 0; c < classCount; ++c) {
    // Subtracting the maximum makes the largest exponent 0, so exp cannot overflow however large
    // the logits are, and the ratios between classes stay the same.
    const float difference = logits[offset + c] - maximum;
    exponentials[c] = static_cast<float>(std::exp(static_cast<double>(difference)));
    sum += exponentials[c];
  }
  // If each logit is minus infinity the sum is 0; the floor then yields a probability of 0 instead
  // of the NaN of 0/0.
  const float denominator = maxOrNaN(sum, kMinDenominator);
  ClassScore best{-1, kLowestFloat};
  for (std::int32_t c = 0; c < knownClasses && c < classCount; ++c) {
    const float probability = exponentials[c] / denominator;
    // The strict comparison gives a tie to the lower class id.
    if (probability > best.score) best = {c, probability};
  }
  return best;
}

BoundingBox RfdetrPostProcessor::scaleAndNormalizeBox(const float (&corners)[4], const RfdetrFrameMeta& meta) {
  const auto width = static_cast<float>(meta.origWidth);
  const auto height = static_cast<float>(meta.origHeight);
  float largest = std::fabs(corners[0]);
  // One maximum over all four values sets the scale for the whole box. A pixel box that starts at
  // x = 1 and ends at x = 300 is therefore not read as half normalised.
  for (int i = 1; i < 4; ++i) largest = maxOrNaN(largest, std::fabs(corners[i]));
  float x1 = corners[0];
  float y1 = corners[1];
  float x2 = corners[2];
  float y2 = corners[3];
  scaleToFrame(x1, y1, largest, meta, width, height);
  scaleToFrame(x2, y2, largest, meta, width, height);
  // The highest position is the last pixel, not the frame width, so a 640-wide frame gives at most
  // 639/640 = 0.998 after the division.
  x1 = clampOrNaN(x1, width - 1);
  x2 = clampOrNaN(x2, width - 1);
  y1 = clampOrNaN(y1, height - 1);
  y2 = clampOrNaN(y2, height - 1);
  // The box takes both x values before both y values, unlike the corner array, which alternates x
  // and y.
  return {x1 / width, x2 / width, y1 / height, y2 / height, 1.0f};
}

std::vector<KeyPoint> RfdetrPostProcessor::decodeKeypoints(const std::optional<std::vector<float>>& keypoints,
                                                           std::int32_t queryIndex, const KeypointInfo& info,
                                                           const RfdetrFrameMeta& meta) {
  std::vector<KeyPoint> points;
  if (!keypoints || info.count < 1) return points;
  const std::size_t stride = info.hasVisibility ? 3 : 2;
  // Points are stored query after query: with six points of three values each, query 2 starts at 2
  // * 6 * 3 = 36.
  const std::size_t base = static_cast<std::size_t>(queryIndex) * static_cast<std::size_t>(info.count) * stride;
  if (base + static_cast<std::size_t>(info.count) * stride > keypoints->size()) {
    throw std::out_of_range("Key points of query " + std::to_string(queryIndex) + " lie beyond the output");
  }
  points.reserve(static_cast<std::size_t>(info.count));
  for (std::int32_t k = 0; k < info.count; ++k) {
    const std::size_t o = base + static_cast<std::size_t>(k) * stride;
    // Without a third value the point counts as fully certain.
    const float score = info.hasVisibility ? (*keypoints)[o + 2] : 1.0f;
    points.push_back(scaleAndNormalizeKeyPoint((*keypoints)[o], (*keypoints)[o + 1], score, meta));
  }
  return points;
}

KeyPoint RfdetrPostProcessor::scaleAndNormalizeKeyPoint(float x, float y, float score, const RfdetrFrameMeta& meta) {
  const auto width = static_cast<float>(meta.origWidth);
  const auto height = static_cast<float>(meta.origHeight);
  // Each point picks its scale from its own larger coordinate, independently of the box and of the
  // other points.
  scaleToFrame(x, y, maxOrNaN(std::fabs(x), std::fabs(y)), meta, width, height);
  return {clampOrNaN(x, width - 1) / width, clampOrNaN(y, height - 1) / height, score};
}

std::vector<HorseDetection> RfdetrPostProcessor::applyTopK(const std::vector<HorseDetection>& detections,
                                                           std::int32_t k) {
  // A k below 1 means no limit. When there is nothing to cut, the list comes back in its original
  // order, so a caller cannot rely on it being sorted.
  if (k < 1 || static_cast<std::size_t>(k) >= detections.size()) return detections;
  std::vector<HorseDetection> sorted = detections;
  stableSortByScore(sorted);
  sorted.erase(sorted.begin() + k, sorted.end());
  return sorted;
}

// Working class by class keeps a rider's box from suppressing the horse it overlaps. The result is
// ordered by class id and, within a class, by input order.
std::vector<HorseDetection> RfdetrPostProcessor::applyNmsPerClass(const std::vector<HorseDetection>& detections,
                                                                  float iouThreshold) {
  std::vector<HorseDetection> result;
  for (int id = 0; id < kHorseDetectionClassCount; ++id) {
    const HorseDetectionClass clazz = horseDetectionClassFromId(id);
    std::vector<const HorseDetection*> ofClass;
    std::vector<BoundingBox> boxes;
    for (const HorseDetection& detection : detections) {
      if (detection.clazz() != clazz) continue;
      // The pointers refer to elements of the input vector, which is not changed here, so they
      // stay valid for the whole round.
      ofClass.push_back(&detection);
      boxes.push_back(detection.box());
    }
    if (ofClass.empty()) continue;
    // The suppression returns boxes without their class or key points, so the survivors have to be
    // traced back to the detections they came from.
    const std::vector<BoundingBox> kept = GreedyNms::nms(boxes, iouThreshold);
    // Matched back by value: detections with the same box survive or fall together.
    for (const HorseDetection* detection : ofClass) {
      const bool survives =
          std::any_of(kept.begin(), kept.end(), [&](const BoundingBox& box) { return sameBox(box, detection->box()); });
      if (survives) result.push_back(*detection);
    }
  }
  return result;
}

std::vector<HorseDetection> RfdetrPostProcessor::removeRedundantHorseBoxesByKeypoints(
    const std::vector<HorseDetection>& detections) {
  if (detections.empty()) return detections;
  HorsesAndNonHorses parts = partitionHorses(detections);
  // With fewer than two horses there is no other horse box to compare with, so the input is
  // returned in its order.
  if (parts.horses.size() < 2) return detections;
  std::vector<HorseDetection> horses = parts.horses;
  // computeSuppressedByKeypoints lets an earlier horse suppress a later one, so the strongest must
  // come first. Its flags use the indices of this sorted list.
  stableSortByScore(horses);
  const std::vector<bool> suppressed = computeSuppressedByKeypoints(horses);
  std::vector<HorseDetection> result;
  result.reserve(detections.size());
  for (std::size_t i = 0; i < horses.size(); ++i) {
    if (!suppressed[i]) result.push_back(horses[i]);
  }
  // The other classes are appended whatever their score, so the result is no longer in score
  // order.
  result.insert(result.end(), parts.nonHorses.begin(), parts.nonHorses.end());
  return result;
}

std::vector<HorseDetection> RfdetrPostProcessor::sortByScoreDesc(const std::vector<HorseDetection>& detections) {
  std::vector<HorseDetection> sorted = detections;
  stableSortByScore(sorted);
  return sorted;
}

HorsesAndNonHorses RfdetrPostProcessor::partitionHorses(const std::vector<HorseDetection>& detections) {
  HorsesAndNonHorses parts;
  for (const HorseDetection& detection : detections) {
    (detection.clazz() == HorseDetectionClass::HORSE ? parts.horses : parts.nonHorses).push_back(detection);
  }
  return parts;
}

// Goes through the horses from strongest to weakest. If A suppresses B, and the points of C lie
// only in B's box, C is kept, because B is already out when its turn comes.
std::vector<bool> RfdetrPostProcessor::computeSuppressedByKeypoints(const std::vector<HorseDetection>& horses) {
  std::vector<bool> flags(horses.size(), false);
  for (std::size_t i = 0; i < horses.size(); ++i) {
    if (flags[i]) continue;  // a suppressed horse suppresses no other
    // Starting after i means that a horse is tested only against those ahead of it; of two equal
    // scores the earlier one wins.
    for (std::size_t j = i + 1; j < horses.size(); ++j) {
      if (!flags[j] && isKeypointsMostlyInsideOtherBox(horses[j], horses[i].box())) flags[j] = true;
    }
  }
  return flags;
}

// The test runs one way: the points of the weaker horse against the box of the stronger one. A
// horse without points is never suppressed by it.
bool RfdetrPostProcessor::isKeypointsMostlyInsideOtherBox(const HorseDetection& detection, const BoundingBox& box) {
  if (!detection.keypoints() || detection.keypoints()->empty()) return false;
  int total = 0;
  int inside = 0;
  for (const KeyPoint& point : *detection.keypoints()) {
    // Points that are not finite count neither as inside nor in the total, so they do not lower
    // the share.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) continue;
    ++total;
    if (box.xMin() <= point.x() && point.x() <= box.xMax() && box.yMin() <= point.y() && point.y() <= box.yMax()) {
      ++inside;
    }
  }
  // Nine of ten points inside are enough, but with six points all six are needed, since 5/6 is
  // only 0.83. If no point is finite the answer is false.
  return total != 0 && static_cast<float>(inside) / static_cast<float>(total) >= kInsideFraction;
}

// The tolerances apply to each edge and to the score separately. A NaN edge fails its comparison,
// so such a box does not even match itself, and applyNmsPerClass drops its detection.
bool RfdetrPostProcessor::sameBox(const BoundingBox& a, const BoundingBox& b) {
  return std::fabs(a.xMin() - b.xMin()) < kEdgeTolerance && std::fabs(a.xMax() - b.xMax()) < kEdgeTolerance &&
         std::fabs(a.yMin() - b.yMin()) < kEdgeTolerance && std::fabs(a.yMax() - b.yMax()) < kEdgeTolerance &&
         std::fabs(a.score() - b.score()) < kScoreTolerance;
}

}  // namespace tavo::detection::horse
