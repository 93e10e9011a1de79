#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "detection/bounding_box.h"
#include "detection/drawable.h"
#include "detection/key_point.h"

namespace tavo::detection::horse {

// The classes of the horse model; the ordinal is the index of the class's score in the model output.
enum class HorseDetectionClass : std::int32_t { HORSE = 0, HORSE_RIDER = 1, JUMPING_DEFENSE = 2 };

inline constexpr int kHorseDetectionClassCount = 3;

// The class of that id; throws std::out_of_range for any other id.
HorseDetectionClass horseDetectionClassFromId(int id);
std::string_view nameOf(HorseDetectionClass clazz);
// The box colour of the class's detections (BGR).
cv::Scalar colourOf(HorseDetectionClass clazz);

// The six key points of a horse, in the model's order: the ordinal is the position in a horse's key point list.
enum class KeyPointLocation : std::int32_t { HEAD_TOP = 0, HEAD_BOTTOM, SADDLE, TAIL, FRONT_LEGS, BACK_LEGS };

inline constexpr int kHorseKeyPointCount = 6;

constexpr int ordinal(KeyPointLocation location) {
  return static_cast<int>(location);
}

// One detection of one frame, in normalised frame coordinates; the box's score is the class probability. Only
// horses carry key points (an empty list from a model without them); the other classes have none.
class HorseDetection final : public Drawable {
 public:
  HorseDetection(HorseDetectionClass clazz, BoundingBox box, std::optional<std::vector<KeyPoint>> keypoints)
      : clazz_(clazz), box_(box), keypoints_(std::move(keypoints)) {}

  HorseDetectionClass clazz() const { return clazz_; }
  const BoundingBox& box() const { return box_; }
  BoundingBox& box() { return box_; }  // the post-processor rescores boxes while it builds a frame's result
  const std::optional<std::vector<KeyPoint>>& keypoints() const { return keypoints_; }
  float score() const { return box_.score(); }

  // "HORSE 0.87": two decimals with a point in every locale, so overlays read alike everywhere.
  std::string label() const;
  // The box in its class colour with the label at its top left corner, then the finite key points.
  void draw(cv::Mat& image) const override;

  bool operator==(const HorseDetection& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "HorseDetection[clazz=HORSE, box=BoundingBox{...}, keypoints=[...]]"

 private:
  HorseDetectionClass clazz_;
  BoundingBox box_;
  std::optional<std::vector<KeyPoint>> keypoints_;
};

// The list hash of key points (31 * h + element from 1), 0 for none.
std::int32_t hashOfKeyPoints(const std::optional<std::vector<KeyPoint>>& points);
// "[KeyPoint{...}, ...]", or "null" for none.
std::string textOfKeyPoints(const std::optional<std::vector<KeyPoint>>& points);

inline std::ostream& operator<<(std::ostream& out, const HorseDetection& detection) {
  return out << detection.toString();
}

}  // namespace tavo::detection::horse

namespace tavo::core {

template <>
struct EnumNames<detection::horse::HorseDetectionClass> {
  static constexpr std::string_view kTypeName = "HorseDetectionClass";
  static constexpr std::array kValues{
      std::pair{detection::horse::HorseDetectionClass::HORSE, std::string_view("HORSE")},
      std::pair{detection::horse::HorseDetectionClass::HORSE_RIDER, std::string_view("HORSE_RIDER")},
      std::pair{detection::horse::HorseDetectionClass::JUMPING_DEFENSE, std::string_view("JUMPING_DEFENSE")}};
};

}  // namespace tavo::core
