#pragma once

#include <string_view>
#include <vector>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/geometry_shapes.h"
#include "records/value_record.h"

namespace tavo::records {

// The optional open course of the horse-tracking director: pan/tilt points it follows when enabled, and how
// strongly it keeps to them. Held by that director's settings and patch; built only through the checking constructor.
class HorseCourseSettings {
 public:
  // A disabled course without points and the lowest adherence.
  HorseCourseSettings() : HorseCourseSettings(false, {}, 0) {}
  // Clamps adherence to [0.5, 1.0]; an enabled course must make a course path (else that path's
  // std::invalid_argument).
  HorseCourseSettings(bool enabled, std::vector<geometry::CoursePoint> points, double adherence);

  bool enabled() const { return enabled_; }
  const std::vector<geometry::CoursePoint>& points() const { return points_; }
  double adherence() const { return adherence_; }

  bool operator==(const HorseCourseSettings& other) const;

 private:
  bool enabled_;
  std::vector<geometry::CoursePoint> points_;
  double adherence_;
};

template <>
struct RecordShape<HorseCourseSettings> {
  using T = HorseCourseSettings;
  static constexpr std::string_view kName = "HorseCourseSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("enabled", &T::enabled), component("points", &T::points),
                           component("adherence", &T::adherence));
  }
};

}  // namespace tavo::records
