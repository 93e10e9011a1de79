/*
 * Gives five geometry types the RecordShape that the generic templates of value_record.h and
 * json_codec.h look up at compile time. Each fields() pairs a name with a getter, and the tuple's
 * order is the order of hashing, printing and JSON keys. Reading runs the other way: readRecord
 * passes the values in that same order to the type's braces, so it must match the constructor.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "geometry/ptz_position.h"
#include "records/value_record.h"

// Component lists of the camera and framing values, so that patches and settings records that hold them compare,
// print and travel as JSON like every other record.
namespace tavo::records {

template <>
struct RecordShape<geometry::Point> {
  static constexpr std::string_view kName = "Point";
  // appendText takes these in place of its default square brackets, so a point prints as
  // Point{x=..., y=...}; the JSON form ignores them.
  static constexpr std::string_view kOpen = "{";
  static constexpr std::string_view kClose = "}";
  static constexpr auto fields() {
    return std::make_tuple(component("x", &geometry::Point::getX), component("y", &geometry::Point::getY));
  }
};

template <>
struct RecordShape<geometry::PTZPosition> {
  using T = geometry::PTZPosition;
  static constexpr std::string_view kName = "PTZPosition";
  static constexpr auto fields() {
    return std::make_tuple(component("pan", &T::pan), component("tilt", &T::tilt), component("fov", &T::fov));
  }
};

template <>
struct RecordShape<geometry::BorderLimits> {
  using T = geometry::BorderLimits;
  static constexpr std::string_view kName = "BorderLimits";
  static constexpr auto fields() {
    // Right comes before left: swapping two entries of one type would still compile, but reading
    // would then exchange their values.
    return std::make_tuple(component("rightBorder", &T::rightBorder), component("leftBorder", &T::leftBorder),
                           component("topBorder", &T::topBorder), component("bottomBorder", &T::bottomBorder));
  }
};

template <>
struct RecordShape<geometry::BlockedAxes> {
  using T = geometry::BlockedAxes;
  static constexpr std::string_view kName = "BlockedAxes";
  static constexpr auto fields() {
    // The third key is "zoom", not "fov" as in PTZPosition; the strict reader refuses one in place
    // of the other.
    return std::make_tuple(component("pan", &T::pan), component("tilt", &T::tilt), component("zoom", &T::zoom));
  }
};

template <>
struct RecordShape<geometry::CoursePoint> {
  using T = geometry::CoursePoint;
  static constexpr std::string_view kName = "CoursePoint";
  // Elements of HorseCourseSettings' points are read through this list, so a bad pan in the second
  // is reported at "points[1].pan".
  static constexpr auto fields() { return std::make_tuple(component("pan", &T::pan), component("tilt", &T::tilt)); }
};

}  // namespace tavo::records
