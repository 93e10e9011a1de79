#include "records/horse_course_settings.h"

#include <stdexcept>

namespace tavo::records {

HorseCourseSettings::HorseCourseSettings(bool enabled, std::vector<geometry::CoursePoint> points, double adherence)
    : enabled_(enabled),
      points_(std::move(points)),
      adherence_(adherence < 0.5   ? 0.5
                 : adherence > 1.0 ? 1.0
                                   : adherence) {
  if (enabled_ && !geometry::CoursePath::checkAdjacentPointsDistinct(points_)) {
    throw std::invalid_argument("Every adjacent point in an enabled horse course must be distinct");
  }
}

bool HorseCourseSettings::operator==(const HorseCourseSettings& other) const {
  return sameValue(*this, other);
}

}  // namespace tavo::records
