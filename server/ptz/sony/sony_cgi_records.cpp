/*
 * Converts between the camera's CGI text and typed records, in both directions. A reply is split
 * at "&" and decoded into a map, from which the two fromResponse methods pick their keys, applying
 * defaults or leaving parts absent. Position fields then pass through strict hex parsing, where
 * the digit count decides the sign bit. In the other direction, SonyPTZFAction clamps numbers,
 * formats them and collects them in a parameter map. The parsing helpers pass string_views into
 * the caller's text, so that text must outlive the pieces.
 */
#include "ptz/sony/sony_cgi_records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "geometry/math_utils.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz::sony {

namespace {

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns -1 for a character that is not a hex digit, which urlDecode uses to detect a broken
// escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string urlDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" ends too early, leaves -1 here and throws, just
      // as "%zz" does.
      int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw SonyCGIParseError();
      decoded += static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own increment steps past the "%".
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

// Empty pieces between separators are kept. With dropTrailingEmpty those at the end go, but one
// piece always remains: "a&&b&&" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator, bool dropTrailingEmpty) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (dropTrailingEmpty) {
    while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  }
  return pieces;
}

SonyCGIParseError invalidPosition(std::string_view value) {
  return SonyCGIParseError("Invalid value for AbsolutePTZF: " + std::string(value));
}

// `whole` is the AbsolutePTZF value the field came from, for the error.
std::uint32_t parseHex(std::string_view field, std::string_view whole) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
  // The whole field must be consumed, so "12g", a leading "0x", inner blanks and values beyond 32
  // bits are all rejected. The error quotes the complete AbsolutePTZF value instead of the single
  // field.
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) throw invalidPosition(whole);
  return value;
}

// The trimmed length selects the width, so leading zeros matter: "ffff" is 16-bit and reads as -1,
// while "0ffff" is 20-bit and reads as 65535. Width is checked before the digits, so "12g" fails
// with the width message.
std::int32_t parseSignedField(std::string_view field, std::string_view whole) {
  auto t = trim(field);
  std::int32_t mask;
  if (t.size() == 4) {
    mask = 0xFFFF;
  } else if (t.size() == 5) {
    mask = 0xFFFFF;
  } else {
    throw SonyCGIParseError("Signed integer representations must be 16 or 20 bit. Received: " + std::string(t));
  }
  return geometry::MathUtils::fromSigned(static_cast<std::int32_t>(parseHex(t, whole)), mask);
}

std::string valueOr(const std::map<std::string, std::string>& map, const std::string& key,
                    const std::string& fallback) {
  auto found = map.find(key);
  return found == map.end() ? fallback : found->second;
}

std::optional<std::string> valueOf(const std::map<std::string, std::string>& map, const std::string& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Pads with zeros to `width` but never truncates; callers clamp first so that the result has
// exactly that many digits.
std::string hex(std::int32_t value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", width, static_cast<unsigned>(value));
  return buffer;
}

// The value must already fit 20-bit two's complement; masking then gives five digits, such as -1
// as "fffff" and -40103 as "f6359".
std::string signed20(std::int32_t value) {
  return hex(geometry::MathUtils::maskSigned(value, 0xFFFFF), 5);
}

}  // namespace

std::map<std::string, std::string> SonyCGIParser::parseResponseMap(std::string_view response) {
  std::map<std::string, std::string> map;
  for (auto piece : split(response, '&', true)) {
    auto equals = piece.find('=');
    if (equals == std::string_view::npos) {
      ptzLogger().warn("Found malformed value pair: '%s'", std::string(piece));
      continue;
    }
    // Only the first "=" separates, so "d=e=f" maps d to "e=f". Trimming comes before decoding, so
    // blanks the camera wrote as "+" or "%20" at the edges survive. Keys are not decoded.
    map[std::string(trim(piece.substr(0, equals)))] = urlDecode(trim(piece.substr(equals + 1)));
  }
  return map;
}

// The match is exact and case-sensitive; an unrecognised word gives the same empty result as a
// missing key.
std::optional<LensCalibrateStatus> lensCalibrateStatusFromCgiValue(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (*value == "calibrated") return LensCalibrateStatus::CALIBRATED;
  if (*value == "not_calibrated") return LensCalibrateStatus::NOT_CALIBRATED;
  if (*value == "no_mount") return LensCalibrateStatus::NO_MOUNT;
  return std::nullopt;
}

std::string toString(LensCalibrateStatus status) {
  return std::string(core::enumName(status, "?"));
}

std::int32_t SonyPTZFInfo::parseSigned(std::string_view text) {
  return parseSignedField(text, trim(text));
}

// Decoding the whole reply comes first, so a bad escape under an unrelated key fails before the
// position is looked at. AbsolutePTZF is required, whereas the motion settings fall back to
// defaults when their keys are missing.
SonyPTZFInfo SonyPTZFInfo::fromResponse(std::string_view response) {
  auto map = SonyCGIParser::parseResponseMap(response);
  auto value = valueOf(map, "AbsolutePTZF");
  // A missing value reads as null, the way absent values are written everywhere else.
  if (!value) throw invalidPosition("null");
  // Trailing empty fields are dropped before the count: "1,2,3," has three fields and fails, while
  // extra commas after a fourth field are tolerated.
  auto fields = split(*value, ',', true);
  if (fields.size() != 4) throw invalidPosition(*value);
  SonyPTZFInfo info{};
  info.pan = parseSignedField(fields[0], *value);
  info.tilt = parseSignedField(fields[1], *value);
  info.zoom = static_cast<std::int32_t>(parseHex(fields[2], *value));
  info.focus = static_cast<std::int32_t>(parseHex(fields[3], *value));
  // Each flag compares against one word, so any other text reads as false. Without its key,
  // extendedSpeedSteps is true and the other two flags are false.
  info.slowMode = valueOr(map, "PanTiltSpeedMode", "normal") == "slow";
  info.extendedSpeedSteps = valueOr(map, "PanTiltSpeedStep", "extended") == "extended";
  auto ramp = valueOr(map, "RampCurve", "8");
  auto [end, error] = std::from_chars(ramp.data(), ramp.data() + ramp.size(), info.rampCurve);
  // A RampCurve that is present must be a complete decimal number; the default of 8 covers only a
  // missing key, not an empty value.
  if (ramp.empty() || error != std::errc() || end != ramp.data() + ramp.size()) throw SonyCGIParseError();
  info.ceilingMounted = valueOr(map, "SettingPosition", "desktop") == "ceiling";
  return info;
}

// Folds in the same fields that the defaulted operator== compares. A new field joins the
// comparison by itself, but has to be added here and in toString by hand.
std::int32_t SonyPTZFInfo::hashCode() const {
  std::int32_t hash = 0;
  for (auto component :
       {core::hashOf(pan), core::hashOf(tilt), core::hashOf(zoom), core::hashOf(focus), core::hashBool(slowMode),
        core::hashBool(extendedSpeedSteps), core::hashOf(rampCurve), core::hashBool(ceilingMounted)}) {
    hash = core::hashCombine(hash, component);
  }
  return hash;
}

std::string SonyPTZFInfo::toString() const {
  return core::RecordText("SonyPTZFInfo")
      .add("pan", pan)
      .add("tilt", tilt)
      .add("zoom", zoom)
      .add("focus", focus)
      .add("slowMode", slowMode)
      .add("extendedSpeedSteps", extendedSpeedSteps)
      .add("rampCurve", rampCurve)
      .add("ceilingMounted", ceilingMounted)
      .str();
}

SonySystemInfo SonySystemInfo::fromResponse(std::string_view response) {
  auto map = SonyCGIParser::parseResponseMap(response);
  SonySystemInfo info;
  info.lensCalibrateStatus = lensCalibrateStatusFromCgiValue(valueOf(map, "LensCalibrateStatus"));
  info.lensModelName = valueOf(map, "LensModelName");
  info.lensSerial = valueOf(map, "LensSerial");
  info.lensSoftVersion = valueOf(map, "LensSoftVersion");
  info.modelName = valueOf(map, "ModelName");
  // Three outcomes: absent without the key, true for "1", false for any other text.
  if (auto changed = valueOf(map, "PasswordChanged")) info.passwordChanged = *changed == "1";
  info.serial = valueOf(map, "Serial");
  info.softVersion = valueOf(map, "SoftVersion");
  return info;
}

std::int32_t SonySystemInfo::hashCode() const {
  // An absent text contributes 0 to the hash.
  auto text = [](const std::optional<std::string>& value) { return value ? core::hashText(*value) : 0; };
  std::int32_t hash = 0;
  for (auto component :
       {core::hashOf(lensCalibrateStatus), text(lensModelName), text(lensSerial), text(lensSoftVersion),
        text(modelName), core::hashOf(passwordChanged), text(serial), text(softVersion)}) {
    hash = core::hashCombine(hash, component);
  }
  return hash;
}

std::string SonySystemInfo::toString() const {
  std::optional<std::string> status;
  // The qualified name is needed because the member toString hides the free function inside this
  // class.
  if (lensCalibrateStatus) status = ptz::sony::toString(*lensCalibrateStatus);
  return core::RecordText("SonySystemInfo")
      .add("lensCalibrateStatus", status)
      .add("lensModelName", lensModelName)
      .add("lensSerial", lensSerial)
      .add("lensSoftVersion", lensSoftVersion)
      .add("modelName", modelName)
      .add("passwordChanged", passwordChanged)
      .add("serial", serial)
      .add("softVersion", softVersion)
      .str();
}

// Clamping before signed20 keeps the numbers within 20 bits, where masking would otherwise wrap
// them to another position. For example, pan -50000 becomes -40103 and is sent as "f6359".
SonyPTZFAction& SonyPTZFAction::absolutePanTilt(std::int32_t pan, std::int32_t tilt, std::int32_t speed) {
  return put("AbsolutePanTilt", signed20(std::clamp(pan, -40103, 40103)) + "," +
                                    signed20(std::clamp(tilt, -49540, 46000)) + "," +
                                    std::to_string(std::clamp(speed, 1, 50)));
}

SonyPTZFAction& SonyPTZFAction::absolutePanTiltZoomFocus(std::int32_t pan, std::int32_t tilt, std::int32_t zoom,
                                                         std::int32_t focus) {
  return put("AbsolutePTZF", signed20(std::clamp(pan, -40103, 40103)) + "," +
                                 signed20(std::clamp(tilt, -49540, 46000)) + "," + hex(std::clamp(zoom, 0, 16384), 4) +
                                 "," + hex(std::clamp(focus, 0, 65535), 4));
}

// A negative speed becomes 0 and does not reverse the movement; direction comes from the enums
// alone.
SonyPTZFAction& SonyPTZFAction::panTiltMove(PanDirection pan, std::int32_t panSpeed, TiltDirection tilt,
                                            std::int32_t tiltSpeed) {
  return put("PanTiltMove", getDirectionString(pan, tilt) + "," + std::to_string(std::clamp(panSpeed, 0, 50)) + "," +
                                std::to_string(std::clamp(tiltSpeed, 0, 50)));
}

SonyPTZFAction& SonyPTZFAction::zoomMove(ZoomDirection direction, std::int32_t speed) {
  std::string word = direction == ZoomDirection::TELE ? "tele" : direction == ZoomDirection::WIDE ? "wide" : "stop";
  return put("ZoomMove", word + "," + std::to_string(std::clamp(speed, 0, 32766)));
}

// Setting a name again replaces its value, so repeating a move on one action keeps the last call.
// Moves with different names stand side by side.
SonyPTZFAction& SonyPTZFAction::put(const std::string& name, const std::string& value) {
  params_[name] = value;
  return *this;
}

// The tilt word comes first and a stopped axis adds no word: UP with LEFT gives "up-left", RIGHT
// with a stopped tilt gives "right".
std::string SonyPTZFAction::getDirectionString(PanDirection pan, TiltDirection tilt) {
  std::string tiltWord = tilt == TiltDirection::UP ? "up" : tilt == TiltDirection::DOWN ? "down" : "";
  std::string panWord = pan == PanDirection::RIGHT ? "right" : pan == PanDirection::LEFT ? "left" : "";
  if (tiltWord.empty() && panWord.empty()) return "stop";
  if (tiltWord.empty()) return panWord;
  if (panWord.empty()) return tiltWord;
  return tiltWord + "-" + panWord;
}

}  // namespace tavo::ptz::sony
