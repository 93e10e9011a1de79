#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detection/bounding_box.h"
#include "detection/horse/horse_detection.h"
#include "detection/horse/horse_estimator_result.h"
#include "detection/key_point.h"

namespace tavo::detection::horse {

// The frame's size and the model input's size, in pixels.
struct RfdetrFrameMeta {
  std::int32_t origWidth;
  std::int32_t origHeight;
  std::int32_t inputWidth;
  std::int32_t inputHeight;

  bool operator==(const RfdetrFrameMeta&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;  // "RfdetrFrameMeta[origWidth=640, origHeight=480, inputWidth=384, inputHeight=384]"
};

// The raw outputs of one model run, row-major, with the shapes the model declares: boxes [1, N, 4], class scores
// [1, N, C] and, when the model has them, key points [1, N, K, 2 or 3].
struct RfdetrOutputTensors {
  std::vector<float> dets;
  std::vector<std::int64_t> detsShape;
  std::vector<float> logits;
  std::vector<std::int64_t> logitsShape;
  std::optional<std::vector<float>> keypoints;
  std::optional<std::vector<std::int64_t>> keypointsShape;

  bool operator==(const RfdetrOutputTensors& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "RfdetrOutputTensors{dets=[...], detsShape=[...], ..., keypointsShape=null}"
};

struct RfdetrPostProcessConfig {
  float scoreThreshold;
  std::int32_t topK;
  bool applyNms;
  float nmsIouThreshold;

  bool operator==(const RfdetrPostProcessConfig& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;
};

// The most probable known class of a query; class -1 with the lowest float when its probabilities are NaN.
struct ClassScore {
  std::int32_t classId;
  float score;

  bool operator==(const ClassScore& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;
};

struct KeypointInfo {
  std::int32_t count;
  bool hasVisibility;

  bool operator==(const KeypointInfo&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

struct HorsesAndNonHorses {
  std::vector<HorseDetection> horses;
  std::vector<HorseDetection> nonHorses;

  bool operator==(const HorsesAndNonHorses&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

// Decodes, filters, suppresses and sorts the raw horse model outputs of one frame and pairs horses with riders.
// Stateless. Malformed shapes fail with std::invalid_argument, arrays shorter than their shapes with
// std::out_of_range before anything is read.
struct RfdetrPostProcessor {
  static constexpr int kKnownClasses = 3;

  static HorseEstimatorResult postProcess(const RfdetrOutputTensors& outputs, const RfdetrFrameMeta& meta,
                                          const RfdetrPostProcessConfig& config);

  static std::int32_t readDetCount(const std::vector<std::int64_t>& detsShape);
  static std::int32_t readClassCount(const std::vector<std::int64_t>& logitsShape);
  static std::vector<HorseDetection> decodeDetections(const RfdetrOutputTensors& outputs, const RfdetrFrameMeta& meta,
                                                      std::int32_t detectionCount, std::int32_t classCount,
                                                      std::int32_t knownClasses, float scoreThreshold);
  static ClassScore bestClassAndScore(std::span<const float> logits, std::int32_t queryIndex, std::int32_t classCount,
                                      std::int32_t knownClasses);
  static BoundingBox scaleAndNormalizeBox(const float (&corners)[4], const RfdetrFrameMeta& meta);
  static std::vector<KeyPoint> decodeKeypoints(const std::optional<std::vector<float>>& keypoints,
                                               std::int32_t queryIndex, const KeypointInfo& info,
                                               const RfdetrFrameMeta& meta);
  static KeyPoint scaleAndNormalizeKeyPoint(float x, float y, float score, const RfdetrFrameMeta& meta);
  static std::vector<HorseDetection> applyTopK(const std::vector<HorseDetection>& detections, std::int32_t k);
  static std::vector<HorseDetection> applyNmsPerClass(const std::vector<HorseDetection>& detections,
                                                      float iouThreshold);
  static std::vector<HorseDetection> removeRedundantHorseBoxesByKeypoints(
      const std::vector<HorseDetection>& detections);
  static std::vector<HorseDetection> sortByScoreDesc(const std::vector<HorseDetection>& detections);
  static HorsesAndNonHorses partitionHorses(const std::vector<HorseDetection>& detections);
  static std::vector<bool> computeSuppressedByKeypoints(const std::vector<HorseDetection>& horses);
  static bool isKeypointsMostlyInsideOtherBox(const HorseDetection& detection, const BoundingBox& box);
  static bool sameBox(const BoundingBox& a, const BoundingBox& b);
};

}  // namespace tavo::detection::horse
