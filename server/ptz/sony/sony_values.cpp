#include "ptz/sony/sony_values.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/java_text.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz::sony {

namespace {

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Speed tables are kept to nine decimal places of radians per second.
std::vector<double> speedTable(std::span<const double> degreesPerSecond) {
  std::vector<double> table;
  table.reserve(degreesPerSecond.size());
  for (double degrees : degreesPerSecond) table.push_back(std::round(radians(degrees) * 1e9) / 1e9);
  return table;
}

core::LinearInterpolator line(std::span<const double> raw, std::span<const double> degrees) {
  std::vector<double> angles;
  for (double value : degrees) angles.push_back(radians(value));
  return core::LinearInterpolator(raw, angles);
}

core::LinearInterpolator brcZoom() {
  constexpr std::array<double, 20> raw{0,     3521,  6252,  8213,  9620,  10679, 11515, 12208, 12812, 13357,
                                       13832, 14250, 14620, 14950, 15248, 15516, 15761, 15986, 16192, 16384};
  std::vector<double> fov;
  for (std::size_t n = 1; n <= raw.size(); ++n) fov.push_back(radians(70.0 / static_cast<double>(n)));
  return core::LinearInterpolator(raw, fov);
}

constexpr std::array<double, 24> kBrcSpeeds{0.5, 0.7, 0.9, 1.1, 1.3, 1.5, 1.9, 2.3, 2.7,  3.1,  3.5,  4.1,
                                            4.7, 5.3, 5.9, 6.5, 7.3, 8.1, 8.9, 9.6, 10.8, 13.2, 26.4, 60.0};

constexpr std::array<double, 50> kFr7Speeds{
    0.02, 0.03, 0.06, 0.09, 0.14, 0.2,  0.3,  0.4,  0.6,  0.7,  1.0,  1.3,  1.6,  2.0,  2.5,  3.1,  3.7,
    4.4,  5.3,  6.2,  7.1,  8.2,  9.4,  10.7, 12.0, 13.4, 15.1, 16.7, 18.2, 20.0, 21.9, 23.7, 25.5, 27.5,
    29.4, 31.5, 33.6, 35.7, 38.1, 40.0, 41.8, 44.2, 46.1, 48.2, 50.1, 52.1, 54.3, 56.3, 58.3, 60.0};

constexpr std::array<double, 10> kFr7ZoomRaw{0, 706, 2349, 3514, 5003, 6321, 8832, 11733, 13409, 16384};
constexpr std::array<double, 10> kFr7ZoomFraction{1.0,        0.92985972, 0.77955912, 0.68336673, 0.56513026,
                                                  0.47094188, 0.31322645, 0.16833667, 0.1002004,  0.0};

double checkedRange(double minFocalLength, double maxFocalLength) {
  if (!(minFocalLength < maxFocalLength)) {
    throw std::invalid_argument("The minimum focal length must be less than the maximum focal length.");
  }
  return maxFocalLength;
}

core::LinearInterpolator fr7Zoom(double minFocalLength, double maxFocalLength) {
  double narrowest =
      2.0 * std::atan(ILMEFR7Values::kSensorWidthMillis / (2.0 * checkedRange(minFocalLength, maxFocalLength)));
  double widest = 2.0 * std::atan(ILMEFR7Values::kSensorWidthMillis / (2.0 * minFocalLength));
  ptzLogger().info("Calculated FOV range as %s to %s for focal range %s to %s", core::formatDouble(narrowest),
                   core::formatDouble(widest), core::formatDouble(minFocalLength), core::formatDouble(maxFocalLength));
  std::vector<double> fov;
  for (double t : kFr7ZoomFraction) fov.push_back(narrowest + t * (widest - narrowest));
  return core::LinearInterpolator(kFr7ZoomRaw, fov);
}

}  // namespace

BRCX400Values::BRCX400Values()
    : fov_(brcZoom()),
      pan_(line(std::array<double, 2>{-8704, 8704}, std::array<double, 2>{170, -170})),
      tilt_(line(std::array<double, 2>{-4608, 4608}, std::array<double, 2>{-90, 90})),
      speeds_(speedTable(kBrcSpeeds)) {}

std::shared_ptr<const BRCX400Values> BRCX400Values::shared() {
  static const auto instance = std::make_shared<const BRCX400Values>();
  return instance;
}

ILMEFR7Values::ILMEFR7Values(double minFocalLength, double maxFocalLength)
    : fov_(fr7Zoom(minFocalLength, maxFocalLength)),
      pan_(line(std::array<double, 2>{-40103, 40103}, std::array<double, 2>{170, -170})),
      tilt_(line(std::array<double, 3>{-49539, 0, 46000}, std::array<double, 3>{-210, 0, 195})),
      speeds_(speedTable(kFr7Speeds)) {}

}  // namespace tavo::ptz::sony
