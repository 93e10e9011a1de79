#include "records/horse_course_settings.h"

#include <stdexcept>

namespace tavo::records {

HorseCourseSettings::HorseCourseSettings(bool enabled, std::vector<geometry::CoursePoint> points, double adherence)
    : enabled_(enabled),
      points_(std::move(points)),
      adherence_(adherence < 0.5   ? 0.5
                 : adherence > 1.0 ? 1.0
                                   : adherence) {
  // An enabled course must be one the director can follow: the path is built once here and refused with its own
  // message, also for points that pass the neighbour test but give no finite path.
  if (enabled_) static_cast<void>(geometry::CoursePath(points_));
}

bool HorseCourseSettings::operator==(const HorseCourseSettings& other) const {
  return sameValue(*this, other);
}

}  // namespace tavo::records
