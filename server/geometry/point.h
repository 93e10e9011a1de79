#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::geometry {

// A mutable point or vector in normalised frame coordinates (x 0..1 left to right, y 0..1 top to bottom), or a
// pan/tilt pair in a director's arithmetic. Trackers derive their tracking points from it. Not synchronised.
class Point {
 public:
  Point() = default;
  Point(double x, double y) : x_(x), y_(y) {}
  virtual ~Point() = default;
  Point(const Point&) = default;
  Point& operator=(const Point&) = default;
  Point(Point&&) = default;
  Point& operator=(Point&&) = default;

  double getX() const { return x_; }
  double getY() const { return y_; }
  void setX(double x) { x_ = x; }
  void setY(double y) { y_ = y; }

  // These return new points and leave both operands unchanged.
  Point plus(const Point& other) const { return {x_ + other.x_, y_ + other.y_}; }
  Point difference(const Point& other) const { return {x_ - other.x_, y_ - other.y_}; }
  Point multipliedBy(double factor) const { return {factor * x_, factor * y_}; }
  // Limits both coordinates to [min, max]; a NaN coordinate stays NaN. Throws std::invalid_argument if min > max.
  Point clamp(std::int32_t min, std::int32_t max) const;

  // In place.
  void multiply(double factor);

  double distance(const Point& other) const;
  double getVectorLength() const;

  // Equal only to an object of exactly the same type with the same state, coordinates compared by canonical bit
  // pattern; a plain point never equals a tracking point at the same place.
  bool operator==(const Point& other) const;
  virtual std::int32_t hashCode() const;
  virtual std::string toString() const;  // "Point{x=0.5, y=1.0}"

 protected:
  // Compares the state of two objects already known to be of the same type; subclasses add their own state.
  virtual bool equals(const Point& other) const;

 private:
  double x_ = 0.0;
  double y_ = 0.0;
};

inline std::ostream& operator<<(std::ostream& out, const Point& point) {
  return out << point.toString();
}

}  // namespace tavo::geometry
