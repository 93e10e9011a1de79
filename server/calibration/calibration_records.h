#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calibration/ptz_dimension.h"
#include "core/enum_names.h"
#include "ptz/speed_calibrator.h"

namespace tavo::calibration {

// Wall-clock moments of calibration jobs, to the millisecond.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// ISO-8601 in UTC with "Z", the fraction only when there is one: "2024-06-12T13:46:40Z", "…:40.123Z".
std::string formatInstant(Instant instant);
// That form, with any number of fraction digits (beyond milliseconds cut off); nullopt for other text.
std::optional<Instant> parseInstant(std::string_view text);

enum class CalibrationStatus { QUEUED, RUNNING, COMPLETED, STOPPED, FAILED };
std::string toString(CalibrationStatus status);

// What one calibration job measures, as the user asked for it.
struct CalibrationSettings {
  std::string ip;
  PTZDimension dimension = PTZDimension::PAN;
  std::optional<std::string> vendor{};  // absent for jobs read from older files
  std::optional<std::int32_t> zoom{};
  std::optional<std::int32_t> speedMode{};  // ordinal of the VISCA speed mode
  std::optional<std::string> ndiSourceNameSubstring{};

  bool operator==(const CalibrationSettings&) const = default;
  std::string toString() const;
};

// The body of a calibration file.
struct SavedCalibration {
  CalibrationSettings settings;
  std::optional<Instant> createdAt;
  std::optional<Instant> startedAt;
  std::optional<Instant> completedAt;
  ptz::SpeedCurves curve;

  bool operator==(const SavedCalibration&) const = default;
};

// Members in file order, absent values as null, the curve keyed by decimal speed.
nlohmann::ordered_json toJson(const SavedCalibration& saved);
// Unknown members are ignored, missing ones absent; throws std::invalid_argument for a member of the wrong
// kind, an unknown dimension, a curve key that is no 32-bit number or an instant that cannot be read.
SavedCalibration savedCalibrationFromJson(const nlohmann::json& json);
nlohmann::ordered_json curveToJson(const ptz::SpeedCurves& curves);
ptz::SpeedCurves curveFromJson(const nlohmann::json& json);

// Without leading and trailing blanks and control characters.
std::string trimmed(std::string_view text);

// The camera's identity for one-job-per-camera: lower case, without scheme and path; a port stays.
std::string normalizeDeviceKey(const std::optional<std::string>& address);

// "cal_<ip>_<DIMENSION>_<completed ms>.json", an http(s) URL written as its host[:port]; nullopt when the address
// holds a folder separator, NUL or another control character, so that files only go straight into the folder.
std::optional<std::string> calibrationFileName(const CalibrationSettings& settings, Instant completedAt);
// Settings of an older file, from its name: ip "unknown" and PAN when the name has no dimension.
CalibrationSettings settingsFromFilename(const std::string& fileName);
// The milliseconds between the name's last "_" and last "."; the epoch when there are none.
Instant completedAtFromFilename(const std::string& fileName);

}  // namespace tavo::calibration

namespace tavo::core {

template <>
struct EnumNames<calibration::CalibrationStatus> {
  static constexpr std::string_view kTypeName = "CalibrationStatus";
  static constexpr std::array kValues{
      std::pair{calibration::CalibrationStatus::QUEUED, std::string_view("QUEUED")},
      std::pair{calibration::CalibrationStatus::RUNNING, std::string_view("RUNNING")},
      std::pair{calibration::CalibrationStatus::COMPLETED, std::string_view("COMPLETED")},
      std::pair{calibration::CalibrationStatus::STOPPED, std::string_view("STOPPED")},
      std::pair{calibration::CalibrationStatus::FAILED, std::string_view("FAILED")}};
};

}  // namespace tavo::core
