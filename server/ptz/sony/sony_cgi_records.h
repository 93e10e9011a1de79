#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/ptz_enums.h"

namespace tavo::ptz::sony {

// A reply of a Sony camera's CGI that cannot be read. Only a wrong AbsolutePTZF value and a position field of
// the wrong width have texts of their own; any other failure reads as the kind's name.
class SonyCGIParseError : public std::runtime_error {
 public:
  SonyCGIParseError() : std::runtime_error("SonyCGIParseError") {}
  explicit SonyCGIParseError(const std::string& message) : std::runtime_error(message) {}
  int errorOffset() const { return 0; }
};

// Replies are key=value pairs joined by "&".
struct SonyCGIParser {
  // Keys and values trimmed, values percent-decoded ('+' a space); a later key replaces an earlier one. A piece
  // without "=" is logged and skipped. Throws SonyCGIParseError for a malformed percent escape.
  static std::map<std::string, std::string> parseResponseMap(std::string_view response);
};

enum class LensCalibrateStatus { CALIBRATED, NOT_CALIBRATED, NO_MOUNT };
std::optional<LensCalibrateStatus> lensCalibrateStatusFromCgiValue(const std::optional<std::string>& value);
std::string toString(LensCalibrateStatus status);

// One answer to the "ptzf" inquiry: raw position and motion settings.
struct SonyPTZFInfo {
  std::int32_t pan;
  std::int32_t tilt;
  std::int32_t zoom;
  std::int32_t focus;
  bool slowMode;
  bool extendedSpeedSteps;
  std::int32_t rampCurve;
  bool ceilingMounted;

  // Throws SonyCGIParseError.
  static SonyPTZFInfo fromResponse(std::string_view response);
  // Four hex digits as 16-bit, five as 20-bit two's complement; throws SonyCGIParseError otherwise.
  static std::int32_t parseSigned(std::string_view text);

  bool operator==(const SonyPTZFInfo&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

// One answer to the "system" inquiry; each part absent when the reply lacks its key.
struct SonySystemInfo {
  std::optional<LensCalibrateStatus> lensCalibrateStatus;
  std::optional<std::string> lensModelName;
  std::optional<std::string> lensSerial;
  std::optional<std::string> lensSoftVersion;
  std::optional<std::string> modelName;
  std::optional<bool> passwordChanged;
  std::optional<std::string> serial;
  std::optional<std::string> softVersion;

  // Throws SonyCGIParseError only for a malformed percent escape.
  static SonySystemInfo fromResponse(std::string_view response);

  bool operator==(const SonySystemInfo&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

// The parameters of one "ptzf" command, built by chaining; every number is clamped to its range first.
class SonyPTZFAction {
 public:
  // 20-bit hex pan (-40103 to 40103) and tilt (-49540 to 46000), decimal speed 1 to 50.
  SonyPTZFAction& absolutePanTilt(std::int32_t pan, std::int32_t tilt, std::int32_t speed);
  // Pan and tilt as above, zoom 0 to 16384 and focus 0 to 65535 in four hex digits.
  SonyPTZFAction& absolutePanTiltZoomFocus(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, std::int32_t focus);
  // Speeds 0 to 50.
  SonyPTZFAction& panTiltMove(PanDirection pan, std::int32_t panSpeed, TiltDirection tilt, std::int32_t tiltSpeed);
  // Speed 0 to 32766.
  SonyPTZFAction& zoomMove(ZoomDirection direction, std::int32_t speed);
  SonyPTZFAction& put(const std::string& name, const std::string& value);

  const std::map<std::string, std::string>& params() const { return params_; }

  // "stop", "up", "left", "up-left", ...
  static std::string getDirectionString(PanDirection pan, TiltDirection tilt);

 private:
  std::map<std::string, std::string> params_;
};

}  // namespace tavo::ptz::sony

namespace tavo::core {

template <>
struct EnumNames<ptz::sony::LensCalibrateStatus> {
  static constexpr std::string_view kTypeName = "LensCalibrateStatus";
  static constexpr std::array kValues{
      std::pair{ptz::sony::LensCalibrateStatus::CALIBRATED, std::string_view("CALIBRATED")},
      std::pair{ptz::sony::LensCalibrateStatus::NOT_CALIBRATED, std::string_view("NOT_CALIBRATED")},
      std::pair{ptz::sony::LensCalibrateStatus::NO_MOUNT, std::string_view("NO_MOUNT")}};
};

}  // namespace tavo::core
