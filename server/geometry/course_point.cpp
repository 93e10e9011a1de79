/*
 * Compares, hashes and prints points and vectors from pan and tilt through the shared core
 * helpers, and supplies the vector length and direction.
 */
#include "geometry/course_point.h"

#include <cmath>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::geometry {

// Uses sameValue instead of ==, so NaN equals NaN while 0.0 and -0.0 differ.
bool CoursePoint::operator==(const CoursePoint& other) const {
  return core::sameValue(pan_, other.pan_) && core::sameValue(tilt_, other.tilt_);
}

std::int32_t CoursePoint::hashCode() const {
  return core::hashCombine(core::hashDouble(pan_), core::hashDouble(tilt_));
}

std::string CoursePoint::toString() const {
  return core::RecordText("CoursePoint").add("pan", pan_).add("tilt", tilt_).str();
}

const CourseVector& CourseVector::zero() {
  static const CourseVector kZero(0.0, 0.0);
  return kZero;
}

double CourseVector::length() const {
  return std::sqrt(pan_ * pan_ + tilt_ * tilt_);
}

CourseVector CourseVector::normalized() const {
  const double vectorLength = length();
  // Avoids 0/0. Components so small that their squares underflow, such as 1e-200, also have length
  // 0 and give the zero vector.
  if (vectorLength == 0.0) return zero();
  return {pan_ / vectorLength, tilt_ / vectorLength};
}

bool CourseVector::operator==(const CourseVector& other) const {
  return core::sameValue(pan_, other.pan_) && core::sameValue(tilt_, other.tilt_);
}

std::int32_t CourseVector::hashCode() const {
  return core::hashCombine(core::hashDouble(pan_), core::hashDouble(tilt_));
}

std::string CourseVector::toString() const {
  return core::RecordText("CourseVector").add("pan", pan_).add("tilt", tilt_).str();
}

}  // namespace tavo::geometry
