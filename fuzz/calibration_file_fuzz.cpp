// Any bytes as a saved calibration file, and as its name: read the way the service reads its folder at start-up,
// where any std::exception means "not loaded".
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "calibration/calibration_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::calibration;
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)settingsFromFilename(text);
    (void)completedAtFromFilename(text);
  } catch (const std::exception&) {
  }
  try {
    auto json = nlohmann::json::parse(text);
    if (json.is_object() && json.contains("curve")) {
      (void)toJson(savedCalibrationFromJson(json)).dump();
    } else {
      (void)curveToJson(curveFromJson(json)).dump();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
