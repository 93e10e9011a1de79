/*
 * Turns saved calibrations into JSON and back, and packs the key facts of a calibration into its
 * file name. Writing puts the fields in a fixed order with null for an absent value; reading takes
 * a missing key and null alike, but throws std::invalid_argument when a value has the wrong type
 * or form. The file name is a second, smaller record: address, dimension and completion time can
 * be read back from it without opening the file, and those readers fall back to defaults instead
 * of throwing.
 */
#include "calibration/calibration_records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavo::calibration {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Accepts the text only if all of it is a number that fits T: "12" parses, while "12a", " 12",
// "+12" and an overflowing value give nullopt.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

OrderedJson orNull(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson();
}
OrderedJson orNull(const std::optional<std::int32_t>& value) {
  return value ? OrderedJson(*value) : OrderedJson();
}
OrderedJson orNull(const std::optional<Instant>& value) {
  return value ? OrderedJson(formatInstant(*value)) : OrderedJson();
}

// Missing and null look the same to callers. The pointer leads into object, so it is valid only
// while that object lives unchanged.
const Json* member(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> textMember(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw std::invalid_argument(std::string(name) + " is no text");
  return value->get<std::string>();
}

std::optional<std::int32_t> intMember(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) throw std::invalid_argument(std::string(name) + " is no whole number");
  auto number = value->get<std::int64_t>();
  // The value is read as 64 bits so that the range is checked before narrowing: 2147483648 throws
  // instead of wrapping to a negative number.
  if (number < INT32_MIN || number > INT32_MAX) throw std::invalid_argument(std::string(name) + " is out of range");
  return static_cast<std::int32_t>(number);
}

std::optional<Instant> instantMember(const Json& object, const char* name) {
  auto text = textMember(object, name);
  if (!text) return std::nullopt;
  auto instant = parseInstant(*text);
  if (!instant) throw std::invalid_argument(std::string(name) + " is no instant: " + *text);
  return instant;
}

}  // namespace

std::string trimmed(std::string_view text) {
  // Every byte up to the space counts, tabs and line ends included. The unsigned parameter keeps
  // UTF-8 bytes from 0x80 up from turning negative and being cut off.
  auto blank = [](unsigned char c) { return c <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string formatInstant(Instant instant) {
  using namespace std::chrono;
  // floor, not a cast, keeps the time of day positive before 1970: -1 ms is day -1 plus 86399999
  // ms and prints as 1969-12-31T23:59:59.999Z.
  auto days = floor<std::chrono::days>(instant);
  year_month_day date{days};
  hh_mm_ss time{instant - days};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  std::string text = buffer;
  // The fraction appears only when it is not zero: 1000 ms ends in ":01Z" and 1500 ms in
  // ":01.500Z".
  if (auto millis = time.subseconds().count(); millis != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(millis));
    text += buffer;
  }
  return text + "Z";
}

std::optional<Instant> parseInstant(std::string_view text) {
  using namespace std::chrono;
  // yyyy-mm-ddThh:mm:ss[.f+]Z
  if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  auto y = parseNumber<int>(text.substr(0, 4));
  auto mo = parseNumber<unsigned>(text.substr(5, 2));
  auto d = parseNumber<unsigned>(text.substr(8, 2));
  auto h = parseNumber<int>(text.substr(11, 2));
  auto mi = parseNumber<int>(text.substr(14, 2));
  auto s = parseNumber<int>(text.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  year_month_day date{year(*y), month(*mo), day(*d)};
  // Catches dates whose parts look fine one by one, such as 30 February.
  if (!date.ok()) return std::nullopt;
  std::int64_t millis = 0;
  // What lies between the seconds and the Z: 20 is the 19 fixed characters plus the Z, so a text
  // of exactly 20 leaves nothing.
  auto rest = text.substr(19, text.size() - 20);
  if (!rest.empty()) {
    if (rest.front() != '.' || rest.size() < 2) return std::nullopt;
    auto digits = rest.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto first = std::string(digits.substr(0, 3));
    // Pads on the right because the digits are a fraction: ".5" becomes "500", while ".1239" was
    // cut to "123", so finer digits are dropped, not rounded.
    first.resize(3, '0');
    millis = *parseNumber<int>(first);
  }
  return Instant{sys_days{date}} + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(millis);
}

std::string toString(CalibrationStatus status) {
  return std::string(core::enumName(status, "FAILED"));
}

std::string CalibrationSettings::toString() const {
  auto text = [](const auto& value) -> std::string {
    if (!value) return "null";
    // Needs if constexpr, as std::to_string has no overload for a string and a plain if would
    // compile both branches.
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
      return *value;
    } else {
      return std::to_string(*value);
    }
  };
  // The calibration:: prefix is required: inside this method a bare toString would find the
  // member, which takes no argument.
  return "CalibrationSettings[ip=" + ip + ", dimension=" + calibration::toString(dimension) +
         ", vendor=" + text(vendor) + ", zoom=" + text(zoom) + ", speedMode=" + text(speedMode) +
         ", ndiSourceNameSubstring=" + text(ndiSourceNameSubstring) + "]";
}

OrderedJson curveToJson(const ptz::SpeedCurves& curves) {
  OrderedJson object = OrderedJson::object();
  for (const auto& [speed, curve] : curves) {
    OrderedJson samples = OrderedJson::array();
    for (const auto& sample : curve) samples.push_back({{"position", sample.position}, {"millis", sample.millis}});
    object[std::to_string(speed)] = std::move(samples);
  }
  return object;
}

ptz::SpeedCurves curveFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("curve is no object");
  ptz::SpeedCurves curves;
  for (const auto& [key, samples] : json.items()) {
    auto speed = parseNumber<std::int32_t>(key);
    if (!speed) throw std::invalid_argument("curve key is no speed: " + key);
    if (!samples.is_array()) throw std::invalid_argument("curve of " + key + " is no list");
    ptz::SpeedCurve curve;
    for (const auto& sample : samples) {
      if (!sample.is_object()) throw std::invalid_argument("sample of " + key + " is no object");
      auto position = intMember(sample, "position");
      auto millis = member(sample, "millis");
      if (millis && !millis->is_number_integer()) throw std::invalid_argument("millis is no whole number");
      // A sample without position or millis gets 0 for it, while a value of the wrong type has
      // already thrown.
      curve.push_back({position.value_or(0), millis ? millis->get<std::int64_t>() : 0});
    }
    // Keys that spell the same speed collapse: "05" and "5" both parse to 5, and the later in key
    // order, "5", wins.
    curves[*speed] = std::move(curve);
  }
  return curves;
}

OrderedJson toJson(const SavedCalibration& saved) {
  const auto& settings = saved.settings;
  OrderedJson json;
  json["ip"] = settings.ip;
  json["dimension"] = toString(settings.dimension);
  json["vendor"] = orNull(settings.vendor);
  json["zoom"] = orNull(settings.zoom);
  json["speedMode"] = orNull(settings.speedMode);
  json["ndiSourceNameSubstring"] = orNull(settings.ndiSourceNameSubstring);
  json["createdAt"] = orNull(saved.createdAt);
  json["startedAt"] = orNull(saved.startedAt);
  json["completedAt"] = orNull(saved.completedAt);
  json["curve"] = curveToJson(saved.curve);
  return json;
}

SavedCalibration savedCalibrationFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("calibration is no object");
  SavedCalibration saved;
  saved.settings.ip = textMember(json, "ip").value_or("");
  // A missing dimension leaves the one CalibrationSettings starts with; an unknown name throws.
  if (auto dimension = textMember(json, "dimension")) {
    auto known = dimensionFromName(*dimension);
    if (!known) throw std::invalid_argument("unknown dimension: " + *dimension);
    saved.settings.dimension = *known;
  }
  saved.settings.vendor = textMember(json, "vendor");
  saved.settings.zoom = intMember(json, "zoom");
  saved.settings.speedMode = intMember(json, "speedMode");
  saved.settings.ndiSourceNameSubstring = textMember(json, "ndiSourceNameSubstring");
  saved.createdAt = instantMember(json, "createdAt");
  saved.startedAt = instantMember(json, "startedAt");
  saved.completedAt = instantMember(json, "completedAt");
  if (auto curve = member(json, "curve")) saved.curve = curveFromJson(*curve);
  return saved;
}

std::string normalizeDeviceKey(const std::optional<std::string>& address) {
  if (!address) return "";
  auto key = trimmed(*address);
  if (key.empty()) return "";
  // Lower case comes first because the scheme tests below are case-sensitive.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  if (key.starts_with("http://")) {
    key.erase(0, 7);
  } else if (key.starts_with("https://")) {
    key.erase(0, 8);
  }
  // Cuts the path only after the scheme is gone, whose own slashes would otherwise match first. A
  // port stays: Cam-A:81/live gives cam-a:81.
  if (auto slash = key.find('/'); slash != std::string::npos) key.resize(slash);
  return key;
}

std::optional<std::string> calibrationFileName(const CalibrationSettings& settings, Instant completedAt) {
  // A camera entered as a URL is named by its host, so that its curve still gets a file.
  std::string_view address = settings.ip;
  for (std::string_view scheme : {"http://", "https://"}) {
    // The size must exceed the scheme's, so a bare scheme is left alone and then refused for its
    // slashes.
    if (address.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      address.remove_prefix(scheme.size());
      // Only one slash is dropped; an address with a path still holds one and gets no name.
      if (address.ends_with('/')) address.remove_suffix(1);
      break;
    }
  }
  for (unsigned char c : address) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // Address cam1, TILT and 1500 ms after the epoch give cal_cam1_TILT_1500.json.
  return "cal_" + std::string(address) + "_" + toString(settings.dimension) + "_" +
         std::to_string(completedAt.time_since_epoch().count()) + ".json";
}

CalibrationSettings settingsFromFilename(const std::string& fileName) {
  CalibrationSettings settings{.ip = "unknown", .dimension = PTZDimension::PAN};
  // 9 is the length of "cal_" plus ".json". Neither is checked; they are only cut off by length.
  if (fileName.size() < 9) return settings;
  auto rest = fileName.substr(4, fileName.size() - 9);
  // cal_cam1_TILT_1500.json is now cam1_TILT_1500; dropping the last underscore and what follows
  // leaves cam1_TILT, whose ending gives TILT and leaves the ip cam1. Underscores inside the
  // address survive, as the search runs from the right.
  if (auto underscore = rest.rfind('_'); underscore != std::string::npos && underscore >= 1) rest.resize(underscore);
  // Longest names first, so that "_PRESET_FAST_PAN" is not read as "_PAN".
  for (auto dimension : {PTZDimension::PRESET_FAST_PAN, PTZDimension::PRESET_SLOW_PAN, PTZDimension::TILT,
                         PTZDimension::ZOOM, PTZDimension::PAN}) {
    auto ending = "_" + toString(dimension);
    if (rest.size() >= ending.size() && rest.ends_with(ending)) {
      settings.ip = rest.substr(0, rest.size() - ending.size());
      settings.dimension = dimension;
      return settings;
    }
  }
  return settings;
}

// Reads the digits between the last underscore and the last dot. Any failure gives the epoch,
// which a caller cannot tell from a real time of zero.
Instant completedAtFromFilename(const std::string& fileName) {
  auto underscore = fileName.rfind('_');
  auto dot = fileName.rfind('.');
  if (underscore == std::string::npos || dot == std::string::npos || dot <= underscore) return Instant{};
  auto millis = parseNumber<std::int64_t>(std::string_view(fileName).substr(underscore + 1, dot - underscore - 1));
  return millis ? Instant{std::chrono::milliseconds(*millis)} : Instant{};
}

}  // namespace tavo::calibration
