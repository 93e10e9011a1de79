#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/ptz_position.h"

namespace tavo::panorama {

// How far a panorama reaches on each side of its centre.
enum class PanoramaCoverage { SMALL, MEDIUM, LARGE, FULL };
// How wide one shot is, as a fraction of the coverage's whole pan width.
enum class PanoramaFov { ACCURATE, BALANCED, FAST };

double panHalfRange(PanoramaCoverage coverage);
double tiltHalfRange(PanoramaCoverage coverage);
// FULL only: its pan axis is a closed circle.
bool isFullPan(PanoramaCoverage coverage);
double horizontalCoverageFraction(PanoramaFov fov);
// The shot's horizontal field of view over `coverage`, at most 50 degrees.
double horizontalRadians(PanoramaFov fov, PanoramaCoverage coverage);

std::string_view coverageName(PanoramaCoverage coverage);
std::string_view fovName(PanoramaFov fov);
// By constant name; none for any other text.
std::optional<PanoramaCoverage> coverageByName(std::string_view name);
std::optional<PanoramaFov> fovByName(std::string_view name);

// One planned shot: its row (0 = smallest tilt) and column (0 = smallest pan) and where the camera goes.
struct PanoramaGridPosition {
  std::int32_t row = 0;
  std::int32_t column = 0;
  geometry::PTZPosition position;

  std::string toString() const;
  bool operator==(const PanoramaGridPosition&) const = default;
};

// The shots of a sweep in visiting order, with what the composition needs of the plan. Immutable.
class PanoramaGrid {
 public:
  // Throws std::invalid_argument unless the fields of view and the aspect ratio are positive, the centre is
  // finite and the overlap lies in 0 ... 0.9.
  PanoramaGrid(std::vector<PanoramaGridPosition> positions, double horizontalFov, double verticalFov,
               double frameAspectRatio, double centerPan, double centerTilt, double overlap);

  const std::vector<PanoramaGridPosition>& positions() const { return positions_; }
  double horizontalFov() const { return horizontalFov_; }
  double verticalFov() const { return verticalFov_; }
  double frameAspectRatio() const { return frameAspectRatio_; }
  double centerPan() const { return centerPan_; }
  double centerTilt() const { return centerTilt_; }
  double overlap() const { return overlap_; }
  std::size_t shotCount() const { return positions_.size(); }
  // A tilt beyond +-pi/2 or a pan beyond +-pi; the limits themselves and NaN count as inside.
  bool exceedsValidBounds() const;

  std::string toString() const;
  bool operator==(const PanoramaGrid&) const = default;

 private:
  std::vector<PanoramaGridPosition> positions_;
  double horizontalFov_;
  double verticalFov_;
  double frameAspectRatio_;
  double centerPan_;
  double centerTilt_;
  double overlap_;
};

// Plans the shots that cover an extent around a centre with a given overlap: rows from the smallest tilt up,
// visited in serpentine order so that consecutive shots are neighbours. Stateless.
class PanoramaGridPlanner {
 public:
  PanoramaGrid plan(std::optional<PanoramaCoverage> coverage, std::optional<PanoramaFov> fov, double frameAspectRatio,
                    double centerPan, double centerTilt, double overlap) const;
  PanoramaGrid planAtCenter(std::optional<PanoramaCoverage> coverage, std::optional<PanoramaFov> fov,
                            double frameAspectRatio, double centerPan, double centerTilt, double overlap) const;

  // n + 1 values from min to max, n = ceil(span / step) and at least 1: both ends are always there.
  static std::vector<double> evenlySpaced(double min, double max, double step);
  // n values from start round a circle of `span`; the end, the same direction as the start, is left out.
  static std::vector<double> circularPositions(double start, double span, double step);
};

}  // namespace tavo::panorama
