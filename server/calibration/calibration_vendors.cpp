/*
 * Keeps the registered calibration kinds in a vector searched front to back by exact name, and
 * turns a kind's speed count into a run-time estimate.
 */
#include "calibration/calibration_vendors.h"

#include <stdexcept>

namespace tavo::calibration {

void CalibrationVendors::add(CalibrationVendor vendor) {
  if (vendor.name.empty()) throw std::invalid_argument("A calibration vendor needs a name");
  if (!vendor.createCalibrator) throw std::invalid_argument("Calibration vendor " + vendor.name + " has no calibrator");
  if (find(vendor.name)) throw std::invalid_argument("Calibration vendor " + vendor.name + " is already registered");
  vendors_.push_back(std::move(vendor));
}

const CalibrationVendor* CalibrationVendors::find(std::string_view name) const {
  for (const auto& vendor : vendors_) {
    // Points into the vector, so a later add may reallocate the storage and leave this pointer
    // dangling.
    if (vendor.name == name) return &vendor;
  }
  return nullptr;
}

std::int64_t estimatedDurationMillis(const CalibrationVendor* vendor, PTZDimension dimension) {
  // The enumerator's value is the index, so the order of speedCounts must match PTZDimension.
  int count = vendor ? vendor->speedCounts[static_cast<std::size_t>(dimension)] : 99;
  return ptz::SpeedCalibrator::estimateDuration(count).count();
}

}  // namespace tavo::calibration
