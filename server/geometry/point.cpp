/*
 * Implements the point's arithmetic, comparison, hash and text. Equality checks the dynamic type
 * first and then hands over to the virtual state comparison, which derived classes extend.
 */
#include "geometry/point.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::geometry {
namespace {

double clampCoordinate(double value, double min, double max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;  // also NaN
}

}  // namespace

Point Point::clamp(std::int32_t min, std::int32_t max) const {
  // Equal limits are allowed and force both coordinates to that one value, NaN excepted.
  if (min > max) throw std::invalid_argument("min must not be greater than max");
  return {clampCoordinate(x_, min, max), clampCoordinate(y_, min, max)};
}

void Point::multiply(double factor) {
  x_ *= factor;
  y_ *= factor;
}

double Point::distance(const Point& other) const {
  const double dx = other.x_ - x_;
  const double dy = other.y_ - y_;
  return std::sqrt(dx * dx + dy * dy);
}

double Point::getVectorLength() const {
  return std::sqrt(x_ * x_ + y_ * y_);
}

bool Point::operator==(const Point& other) const {
  // Both typeid operands are polymorphic references, so this compares the real types. It must come
  // first: overrides of equals may then downcast the other object.
  return typeid(*this) == typeid(other) && equals(other);
}

bool Point::equals(const Point& other) const {
  return core::sameValue(x_, other.x_) && core::sameValue(y_, other.y_);
}

std::int32_t Point::hashCode() const {
  return core::hashCombine(core::hashDouble(x_), core::hashDouble(y_));
}

std::string Point::toString() const {
  return core::RecordText("Point", '{', '}').add("x", x_).add("y", y_).str();
}

}  // namespace tavo::geometry
