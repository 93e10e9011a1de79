#pragma once

#include <cstdint>
#include <opencv2/core/types.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "detection/drawable.h"
#include "detection/key_point.h"

namespace tavo::detection {

// An axis-aligned box in normalised frame coordinates with a score: what detectors report and what trackers
// match, score and smooth. Nothing is checked at construction: a box may reach beyond the frame or be inverted
// (its width is then negative). All arithmetic is single precision. Only the score changes after construction,
// while a detector still builds its result; subclasses (the SORT box, the tracked box) add their own state.
class BoundingBox : public Drawable {
 public:
  BoundingBox(float xMin, float xMax, float yMin, float yMax, float score)
      : xMin_(xMin), xMax_(xMax), yMin_(yMin), yMax_(yMax), score_(score) {}
  ~BoundingBox() override = default;
  BoundingBox(const BoundingBox&) = default;
  BoundingBox& operator=(const BoundingBox&) = default;

  // The box of that full width and height centred on (x, y). Throws std::invalid_argument for a negative size.
  static BoundingBox around(float x, float y, float width, float height, float score);
  // Width first, so a box negative in both reports its width; NaN passes.
  static void requireNonNegativeDimensions(float width, float height);
  // The smallest box around the key points, with `score` or, without one, its own area as its score. Throws
  // std::invalid_argument for an empty list.
  static BoundingBox containing(std::span<const KeyPoint> keyPoints, float score);
  static BoundingBox containing(std::span<const KeyPoint> keyPoints);

  float xMin() const { return xMin_; }
  float xMax() const { return xMax_; }
  float yMin() const { return yMin_; }
  float yMax() const { return yMax_; }
  float score() const { return score_; }
  void setScore(float score) { score_ = score; }

  float width() const { return xMax_ - xMin_; }
  float height() const { return yMax_ - yMin_; }
  float area() const { return width() * height(); }
  float centerX() const { return (xMin_ + xMax_) / 2; }
  float centerY() const { return (yMin_ + yMax_) / 2; }

  // The pixel rectangle inside an image of that size: the top left corner is clamped into the frame and the size
  // into what is left of it, so the result always lies inside the image and may be empty.
  cv::Rect toCVRect(int imageWidth, int imageHeight) const;

  // Area of the overlap, 0 without one.
  float intersection(const BoundingBox& other) const;
  // Overlap with positive width and height: boxes that only touch do not intersect.
  bool intersects(const BoundingBox& other) const {
    return xMin_ < other.xMax_ && xMax_ > other.xMin_ && yMin_ < other.yMax_ && yMax_ > other.yMin_;
  }
  // Intersection over union of the unclamped areas; 0 whenever the intersection is 0, so empty boxes never divide
  // by zero. NaN coordinates propagate.
  float iou(const BoundingBox& other) const;
  // All five fields are neither infinite nor NaN.
  bool isFinite() const;
  // Same centre and score, width and height multiplied; a negative factor fails like a negative width.
  BoundingBox scaled(float scaleX, float scaleY) const;

  // The outline in red with the score label.
  void draw(cv::Mat& image) const override;
  // The outline (thickness 2), with drawCentre a dot of radius 5 at the centre, and the score as a whole
  // percentage ("87%") at the top left corner.
  void draw(cv::Mat& image, const cv::Scalar& colour, bool drawCentre) const;

  // Equal only to a box of exactly the same type with the same state; fields compare by canonical bit pattern
  // (NaN equals NaN, 0.0 differs from -0.0).
  bool operator==(const BoundingBox& other) const;
  virtual std::int32_t hashCode() const;
  // "BoundingBox{xMin=0.1, xMax=0.5, yMin=0.2, yMax=0.9, score=0.75}"
  virtual std::string toString() const;

 protected:
  // Compares the state of two boxes already known to be of the same type; subclasses add their own state.
  virtual bool equals(const BoundingBox& other) const;
  // For boxes that move in place (the tracked box of a subject).
  void setBounds(float xMin, float xMax, float yMin, float yMax) {
    xMin_ = xMin;
    xMax_ = xMax;
    yMin_ = yMin;
    yMax_ = yMax;
  }

 private:
  float xMin_;
  float xMax_;
  float yMin_;
  float yMax_;
  float score_;
};

inline std::ostream& operator<<(std::ostream& out, const BoundingBox& box) {
  return out << box.toString();
}

}  // namespace tavo::detection
