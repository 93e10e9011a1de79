#include "panorama/capture/panorama_grid.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/int_conversion.h"
#include "core/java_text.h"

namespace tavo::panorama {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxHorizontalFov = 0.8726646259971648;  // 50 degrees

std::int32_t steps(double span, double step) {
  return std::max(core::saturatingTruncate<std::int32_t>(std::ceil(span / step)), 1);
}

std::string positionsText(const std::vector<PanoramaGridPosition>& positions) {
  std::string text = "[";
  for (std::size_t i = 0; i < positions.size(); ++i) text += (i ? ", " : "") + positions[i].toString();
  return text + "]";
}

}  // namespace

double panHalfRange(PanoramaCoverage coverage) {
  switch (coverage) {
    case PanoramaCoverage::SMALL:
      return kPi / 6;
    case PanoramaCoverage::MEDIUM:
      return kPi / 4;
    case PanoramaCoverage::LARGE:
      return kPi / 3;
    case PanoramaCoverage::FULL:
      return kPi;
  }
  throw std::invalid_argument("unknown coverage");
}

double tiltHalfRange(PanoramaCoverage coverage) {
  switch (coverage) {
    case PanoramaCoverage::SMALL:
      return kPi / 9;
    case PanoramaCoverage::MEDIUM:
      return kPi / 6;
    case PanoramaCoverage::LARGE:
      return kPi / 4;
    case PanoramaCoverage::FULL:
      return kPi / 2;
  }
  throw std::invalid_argument("unknown coverage");
}

bool isFullPan(PanoramaCoverage coverage) {
  return coverage == PanoramaCoverage::FULL;
}

double horizontalCoverageFraction(PanoramaFov fov) {
  switch (fov) {
    case PanoramaFov::ACCURATE:
      return 2.0 / 9.0;
    case PanoramaFov::BALANCED:
      return 1.0 / 3.0;
    case PanoramaFov::FAST:
      return 1.0 / 2.0;
  }
  throw std::invalid_argument("unknown fov");
}

double horizontalRadians(PanoramaFov fov, PanoramaCoverage coverage) {
  double wanted = 2 * panHalfRange(coverage) * horizontalCoverageFraction(fov);
  return wanted > kMaxHorizontalFov ? kMaxHorizontalFov : wanted;
}

std::string_view coverageName(PanoramaCoverage coverage) {
  static constexpr std::string_view names[] = {"SMALL", "MEDIUM", "LARGE", "FULL"};
  return names[static_cast<int>(coverage)];
}

std::string_view fovName(PanoramaFov fov) {
  static constexpr std::string_view names[] = {"ACCURATE", "BALANCED", "FAST"};
  return names[static_cast<int>(fov)];
}

std::optional<PanoramaCoverage> coverageByName(std::string_view name) {
  for (auto coverage : {PanoramaCoverage::SMALL, PanoramaCoverage::MEDIUM, PanoramaCoverage::LARGE,
                        PanoramaCoverage::FULL}) {
    if (coverageName(coverage) == name) return coverage;
  }
  return std::nullopt;
}

std::optional<PanoramaFov> fovByName(std::string_view name) {
  for (auto fov : {PanoramaFov::ACCURATE, PanoramaFov::BALANCED, PanoramaFov::FAST}) {
    if (fovName(fov) == name) return fov;
  }
  return std::nullopt;
}

std::string PanoramaGridPosition::toString() const {
  return "PanoramaGridPosition[row=" + std::to_string(row) + ", column=" + std::to_string(column) +
         ", position=" + position.toString() + "]";
}

PanoramaGrid::PanoramaGrid(std::vector<PanoramaGridPosition> positions, double horizontalFov, double verticalFov,
                           double frameAspectRatio, double centerPan, double centerTilt, double overlap)
    : positions_(std::move(positions)),
      horizontalFov_(horizontalFov),
      verticalFov_(verticalFov),
      frameAspectRatio_(frameAspectRatio),
      centerPan_(centerPan),
      centerTilt_(centerTilt),
      overlap_(overlap) {
  bool valid = horizontalFov > 0 && verticalFov > 0 && frameAspectRatio > 0 && std::isfinite(centerPan) &&
               std::isfinite(centerTilt) && std::isfinite(overlap) && overlap >= 0 && overlap <= 0.9;
  if (!valid) {
    throw std::invalid_argument(
        "FOV and frame aspect ratio must be positive; center must be finite; overlap must be between 0 and 0.9");
  }
}

bool PanoramaGrid::exceedsValidBounds() const {
  for (const auto& shot : positions_) {
    double pan = shot.position.pan();
    double tilt = shot.position.tilt();
    if (tilt > kPi / 2 || tilt < -kPi / 2 || pan > kPi || pan < -kPi) return true;
  }
  return false;
}

std::string PanoramaGrid::toString() const {
  return "PanoramaGrid[positions=" + positionsText(positions_) + ", horizontalFov=" + core::formatDouble(horizontalFov_) +
         ", verticalFov=" + core::formatDouble(verticalFov_) +
         ", frameAspectRatio=" + core::formatDouble(frameAspectRatio_) +
         ", centerPan=" + core::formatDouble(centerPan_) + ", centerTilt=" + core::formatDouble(centerTilt_) +
         ", overlap=" + core::formatDouble(overlap_) + "]";
}

PanoramaGrid PanoramaGridPlanner::plan(std::optional<PanoramaCoverage> coverage, std::optional<PanoramaFov> fov,
                                       double frameAspectRatio, double centerPan, double centerTilt,
                                       double overlap) const {
  return planAtCenter(coverage, fov, frameAspectRatio, centerPan, centerTilt, overlap);
}

PanoramaGrid PanoramaGridPlanner::planAtCenter(std::optional<PanoramaCoverage> coverage,
                                               std::optional<PanoramaFov> fov, double frameAspectRatio,
                                               double centerPan, double centerTilt, double overlap) const {
  if (!coverage || !fov) throw std::invalid_argument("coverage and fov are required");
  if (!std::isfinite(frameAspectRatio) || !(frameAspectRatio > 0) || !std::isfinite(centerPan) ||
      !std::isfinite(centerTilt) || !std::isfinite(overlap) || overlap < 0 || overlap > 0.9) {
    throw std::invalid_argument(
        "frame aspect ratio must be positive and finite; center coordinates must be finite; overlap must be between "
        "0 and 0.9");
  }
  const double h = horizontalRadians(*fov, *coverage);
  const double v = 2 * std::atan(std::tan(h / 2) / frameAspectRatio);
  const double panHalf = panHalfRange(*coverage);
  const double tiltHalf = tiltHalfRange(*coverage);
  auto tilts = evenlySpaced(centerTilt - tiltHalf, centerTilt + tiltHalf, v * (1 - overlap));
  auto pans = isFullPan(*coverage) ? circularPositions(centerPan - panHalf, 2 * panHalf, h * (1 - overlap))
                                   : evenlySpaced(centerPan - panHalf, centerPan + panHalf, h * (1 - overlap));
  std::vector<PanoramaGridPosition> positions;
  positions.reserve(tilts.size() * pans.size());
  const auto columns = static_cast<std::int32_t>(pans.size());
  for (std::int32_t row = 0; row < static_cast<std::int32_t>(tilts.size()); ++row) {
    for (std::int32_t i = 0; i < columns; ++i) {
      std::int32_t column = row % 2 == 0 ? i : columns - 1 - i;
      positions.push_back({row, column, geometry::PTZPosition(pans[static_cast<std::size_t>(column)],
                                                              tilts[static_cast<std::size_t>(row)], h)});
    }
  }
  return PanoramaGrid(std::move(positions), h, v, frameAspectRatio, centerPan, centerTilt, overlap);
}

std::vector<double> PanoramaGridPlanner::evenlySpaced(double min, double max, double step) {
  double span = max - min;
  std::int32_t n = steps(span, step);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 0; i <= n; ++i) values.push_back(min + i * (span / n));
  return values;
}

std::vector<double> PanoramaGridPlanner::circularPositions(double start, double span, double step) {
  std::int32_t n = steps(span, step);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) values.push_back(start + i * (span / n));
  return values;
}

}  // namespace tavo::panorama
