/*
 * Turns command arguments into request text, and checks or parses the text that comes back from
 * the camera. Replies follow one path: surrounding whitespace is trimmed, the prefix and usually
 * the exact length are checked, and only then are fixed character positions read as numbers. That
 * order matters because the number reader does no bounds check of its own. Queries store what they
 * read in their members, while settings only compare the echo with the arguments they sent and log
 * a difference. The support checks first map a model to its reference model, so their conditions
 * name reference models only.
 */
#include "ptz/panasonic/commands/panasonic_commands.h"

#include <algorithm>
#include <cstdio>

#include "core/logging.h"
#include "core/value_hash.h"

namespace tavo::ptz::panasonic::commands {
namespace {

using Model = PanasonicPTZModel;

// Gives each command a logger of its own, so a warning can be traced to the class that logged it.
core::Logger loggerOf(const char* className) {
  return core::Logger(std::string("tavo.ptz.panasonic.") + className);
}

// Spelled out by hand so the result does not depend on the locale and a negative char value is
// harmless.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Drops whitespace at both ends, such as a trailing CR LF, which would otherwise break the exact
// length checks. Whitespace inside the reply stays.
std::string trimmed(const std::string& reply) {
  auto begin = std::find_if_not(reply.begin(), reply.end(), isBlank);
  // The backward search stops at `begin`, so a reply of nothing but whitespace gives an empty
  // string instead of running past the start.
  auto end = std::find_if_not(reply.rbegin(), std::string::const_reverse_iterator(begin), isBlank).base();
  return std::string(begin, end);
}

// The camera's echo, checked for its prefix and, where one is given, its exact length.
bool accepted(const std::string& reply, std::string_view prefix, std::size_t length = 0) {
  // The prefix comparison is case-sensitive: "aPC" is an echo, "APC" is not. A length of 0 means
  // any length, for replies whose text varies.
  return reply.starts_with(prefix) && (length == 0 || reply.size() == length);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than both radixes in use (10 and 16), so the caller's single `digit >= radix` test also
  // rejects characters that are no digit at all.
  return 99;
}

// Characters `from` to `to` (both inclusive) as a number in `radix`, either letter case; none when any of
// them is not a digit of the radix (no sign, no blank).
std::optional<std::int32_t> field(const std::string& reply, std::size_t from, std::size_t to, int radix) {
  std::int32_t value = 0;
  // Reads reply[i] without a bounds check, so callers must have verified the reply length first.
  // The fields are at most four digits long, so the value cannot overflow.
  for (std::size_t i = from; i <= to; ++i) {
    int digit = digitValue(reply[i]);
    if (digit >= radix) return std::nullopt;
    // For "2C" in radix 16: 0 * 16 + 2 = 2, then 2 * 16 + 12 = 44.
    value = value * radix + digit;
  }
  return value;
}

const char* text(bool value) {
  return value ? "true" : "false";
}

// Upper-case hex and decimal fields, zero-padded to `width`; a wider value keeps all its digits.
std::string hex(std::int32_t value, int width) {
  char buffer[16];
  // The cast gives %X the unsigned argument it expects. A 32-bit value needs at most eight hex
  // digits, so it fits the buffer at the widths used here. A negative value would come out as
  // eight digits.
  std::snprintf(buffer, sizeof buffer, "%0*X", width, static_cast<unsigned>(value));
  return buffer;
}

std::string decimal(std::int32_t value, int width) {
  char buffer[16];
  // The width counts a minus sign too. The longest 32-bit value takes eleven characters, which
  // fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// Folds the components in the given order, starting from 1. Equal argument lists therefore give
// equal hashes, as the equality operators of the commands require.
std::int32_t hashAll(std::initializer_list<std::int32_t> components) {
  std::int32_t hash = 1;
  for (auto component : components) hash = core::hashCombine(hash, component);
  return hash;
}

}  // namespace

std::string_view nameOf(InstallPosition position) {
  return position == InstallPosition::HANGING ? "HANGING" : "DESKTOP";
}

std::string_view nameOf(PresetSpeedTable table) {
  switch (table) {
    case PresetSpeedTable::SLOW:
      return "SLOW";
    case PresetSpeedTable::MID:
      return "MID";
    // FAST shares the default branch, so every path returns a name.
    default:
      return "FAST";
  }
}

// A rejected reply leaves the stored state as it was.
void GetAutoFocusCommand::receiveResponse(const std::string& raw) {
  // Built on the first reply and shared by all instances of the class; the other handlers do the
  // same.
  static const auto logger = loggerOf("GetAutoFocusCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "d1", 3)) {
    logger.warn("Received unexpected response to get autofocus command: %s", reply);
    return;
  }
  // Only '1' counts as on. Another third character, as in "d1x", reads as off and logs nothing.
  autoFocus_ = reply[2] == '1';
}

void GetGainCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetGainCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "OGU", 6)) {
    logger.warn("Received unexpected response to get gain command: %s", reply);
    return;
  }
  // Characters 4 and 5 hold the gain; character 3 is the separator and is not checked, so "OGU:2C"
  // and "OGU 2C" both give 44.
  auto gain = field(reply, 4, 5, 16);
  if (!gain) {
    logger.warn("Received unexpected response to get gain command (NumberFormatException): %s", reply);
    return;
  }
  gain_ = *gain;
  // Set only after the gain is stored, so a reply that fails either check leaves hasGain()
  // unchanged.
  parsed_ = true;
}

void GetInstallPositionCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetInstallPositionCommand");
  auto reply = trimmed(raw);
  // Assigned before any check, so a bad reply still ends as DESKTOP and the optional is never
  // empty once a reply was handled.
  position_ = InstallPosition::DESKTOP;
  if (!accepted(reply, "iNS", 4)) {
    logger.warn("Received unexpected response to install position query command: %s", reply);
    return;
  }
  // `code` stays optional: an empty one equals neither 1 nor 0, so a non-digit such as "iNSx" ends
  // in the same warning as an unknown digit such as "iNS2".
  auto code = field(reply, 3, 3, 10);
  if (code == 1) {
    position_ = InstallPosition::HANGING;
  } else if (code != 0) {
    logger.warn("Received unknown install position. Response: %s", reply);
  }
}

void GetModelNumberCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetModelNumberCommand");
  auto reply = trimmed(raw);
  // The fallback for both failure paths below; only a known name replaces it.
  model_ = PanasonicPTZModel::DEFAULT;
  // No length is given because model names differ in length.
  if (!accepted(reply, "OID:")) {
    logger.warn("Received unexpected response to model number query command: %s", reply);
    return;
  }
  // The prefix check guarantees four characters, so substr cannot throw. For a bare "OID:" the
  // name is empty and ends as an unknown model.
  auto name = reply.substr(4);
  // Camera names use '-' where the enum constants use '_': "AW-UE150" becomes "AW_UE150". The
  // lookup wants an exact match, so "AW-UE150W" stays unknown.
  std::replace(name.begin(), name.end(), '-', '_');
  if (auto model = modelNamed(name)) {
    model_ = *model;
  } else {
    logger.warn("Received unknown model type. Response: %s", reply);
  }
}

void GetPanTiltPositionCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetPanTiltPositionCommand");
  auto reply = trimmed(raw);
  // Three prefix characters plus four hex digits each for pan and tilt make 11.
  if (!accepted(reply, "aPC", 11)) {
    logger.warn("Received unexpected response to pan/tilt query command: %s", reply);
    return;
  }
  auto pan = field(reply, 3, 6, 16);
  if (pan) pan_ = *pan;
  // Tilt is read only if pan was readable, so a missing tilt below stands for a failure of either
  // field. A good pan is already stored by then, which is why callers must ask isRecognised().
  auto tilt = pan ? field(reply, 7, 10, 16) : std::nullopt;
  if (tilt) tilt_ = *tilt;
  if (!tilt) {
    logger.warn("Received unexpected response to pan/tilt query command (NumberFormatException): %s", reply);
    return;
  }
  recognised_ = true;
}

bool GetPanTiltPositionCommand::isSupported(PanasonicPTZModel model) {
  auto reference = getReferenceModel(model);
  // Models that share the reference AW_UE150 or AK_UB300 do not take this query; all others do.
  return reference != Model::AW_UE150 && reference != Model::AK_UB300;
}

void GetPanTiltZoomFocusIrisConvenienceCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetPanTiltZoomFocusIrisConvenienceCommand");
  auto reply = trimmed(raw);
  // The prefix of 3, two fields of 4 digits and three fields of 3 digits add up to 20.
  if (!accepted(reply, "pTV", 20)) {
    logger.warn("Received unexpected response to Get Pan/Tilt/Zoom/Focus/Iris query command: %s", reply);
    return;
  }
  // Stored left to right as read; focus and iris must be numbers too but are not kept.
  std::int32_t* targets[] = {&pan_, &tilt_, &zoom_, nullptr, nullptr};
  // First and last character of each field, both inclusive, in the same order as `targets`.
  const std::size_t bounds[][2] = {{3, 6}, {7, 10}, {11, 13}, {14, 16}, {17, 19}};
  for (std::size_t i = 0; i < 5; ++i) {
    auto value = field(reply, bounds[i][0], bounds[i][1], 16);
    if (!value) {
      logger.warn("Received unexpected response to pan/tilt query command (NumberFormatException): %s", reply);
      // Leaves at the first bad field: earlier values stay stored, later ones are not read, and
      // recognised_ is not set.
      return;
    }
    // A null target marks a field that is checked but dropped.
    if (targets[i]) *targets[i] = *value;
  }
  recognised_ = true;
}

bool GetPanTiltZoomFocusIrisConvenienceCommand::isSupported(PanasonicPTZModel model) {
  auto reference = getReferenceModel(model);
  // Can overlap with GetPanTiltPositionCommand::isSupported: reference models AW_UE80 and AW_UE50
  // take both queries, AW_UE150 only this one.
  return reference == Model::AW_UE80 || reference == Model::AW_UE50 || reference == Model::AW_UE150;
}

void GetZoomPositionCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("GetZoomPositionCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "gz", 5)) {
    logger.warn("Received unexpected response to zoom query command: %s", reply);
    return;
  }
  // Three hex digits after the two-character prefix: "gz5a5" gives 5 * 256 + 10 * 16 + 5 = 1445.
  auto zoom = field(reply, 2, 4, 16);
  if (!zoom) {
    logger.warn("Received unexpected response to zoom query command (NumberFormatException): %s", reply);
    return;
  }
  zoom_ = *zoom;
  recognised_ = true;
}

void SetAutoFocusCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetAutoFocusCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "d1", 3)) {
    logger.warn("Received unexpected response to set autofocus command. Command: %s Response: %s", getCommand(),
                reply);
    return;
  }
  bool cameraState = reply[2] == '1';
  // A differing state is only logged; the command keeps the value it was created with.
  if (cameraState != autoFocus_) {
    logger.warn("Received different autofocus value than sent. Sent %s, received %s.", text(autoFocus_),
                text(cameraState));
  }
}

std::string SetGainCommand::getCommand() const {
  // Two hex digits: 8 is sent as "OGU:08" and 44 as "OGU:2C".
  return "OGU:" + hex(gain_, 2);
}

void SetGainCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetGainCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "OGU", 6)) {
    logger.warn("Received unexpected response to set gain command. Command: %s Response: %s", getCommand(), reply);
    return;
  }
  auto gain = field(reply, 4, 5, 16);
  if (!gain) {
    logger.warn("Received unexpected response to set gain command (NumberFormatException): %s", reply);
  } else if (*gain != gain_) {
    // Both gains are logged in decimal although they travel as hex.
    logger.warn("Received different gain value than sent. Sent %d, received %d.", gain_, *gain);
  }
}

std::string SetPanTiltPositionCommand::getCommand() const {
  // Four hex digits per axis, so 0 to 65535 fills the field exactly; 32768 is sent as 8000.
  return "#APC" + hex(pan_, 4) + hex(tilt_, 4);
}

void SetPanTiltPositionCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetPanTiltPositionCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "aPC", 11)) {
    logger.warn("Received unexpected response to pan/tilt command: %s", reply);
    return;
  }
  auto pan = field(reply, 3, 6, 16);
  auto tilt = field(reply, 7, 10, 16);
  // Checked before the comparison because dereferencing an empty optional is undefined.
  if (!pan || !tilt) {
    logger.warn("Received unexpected response to pan/tilt command (NumberFormatException): %s", reply);
  } else if (*pan != pan_ || *tilt != tilt_) {
    logger.warn("Received different pan and tilt values than sent. Sent %d/%d, received %d/%d.", pan_, tilt_, *pan,
                *tilt);
  }
}

std::int32_t SetPanTiltPositionCommand::hashCode() const {
  return hashAll({pan_, tilt_});
}

std::string SetPanTiltPositionWithSpeedCommand::getCommand() const {
  // For pan 53905, tilt 32768, speed 29 and FAST the fields are D291, 8000, 1D and 2, giving
  // "#APSD29180001D2".
  return "#APS" + hex(pan_, 4) + hex(tilt_, 4) + hex(speed_, 2) +
         std::to_string(static_cast<int>(speedTable_));
}

void SetPanTiltPositionWithSpeedCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetPanTiltPositionWithSpeedCommand");
  auto reply = trimmed(raw);
  // The prefix of 3, two positions of 4 digits, a speed of 2 digits and one table digit add up to
  // 14.
  if (!accepted(reply, "aPS", 14)) {
    logger.warn("Received unexpected response to pan/tilt with speed command: %s", reply);
    return;
  }
  auto pan = field(reply, 3, 6, 16);
  auto tilt = field(reply, 7, 10, 16);
  auto speed = field(reply, 11, 12, 16);
  // The table is a single decimal digit, unlike the hex fields before it.
  auto table = field(reply, 13, 13, 10);
  if (!pan || !tilt || !speed || !table) {
    logger.warn("Received unexpected response to pan/tilt with speed command (NumberFormatException): %s", reply);
    return;
  }
  int sentTable = static_cast<int>(speedTable_);
  if (*pan != pan_ || *tilt != tilt_ || *speed != speed_ || *table != sentTable) {
    logger.warn("Received different values than sent. Sent %d/%d/%d/%d, received %d/%d/%d/%d.", pan_, tilt_, speed_,
                sentTable, *pan, *tilt, *speed, *table);
  }
}

bool SetPanTiltPositionWithSpeedCommand::isSupported(PanasonicPTZModel model) {
  auto reference = getReferenceModel(model);
  // Tested on the reference model, so a model that shares one of these four gets the same answer.
  return reference == Model::AW_HE130 || reference == Model::AW_UE70 || reference == Model::AW_UE150 ||
         reference == Model::AW_HR140;
}

std::int32_t SetPanTiltPositionWithSpeedCommand::hashCode() const {
  return hashAll({pan_, tilt_, speed_, static_cast<std::int32_t>(speedTable_)});
}

std::string SetPanTiltSpeedCommand::getCommand() const {
  // Drive speeds are decimal, not hex as in the position commands: 5 and 99 are sent as
  // "#PTS0599".
  return "#PTS" + decimal(panSpeed_, 2) + decimal(tiltSpeed_, 2);
}

void SetPanTiltSpeedCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetPanTiltSpeedCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "pTS", 7)) {
    logger.warn("Received unexpected response to pan/tilt command: %s", reply);
    return;
  }
  auto pan = field(reply, 3, 4, 10);
  auto tilt = field(reply, 5, 6, 10);
  if (!pan || !tilt) {
    logger.warn("Received unexpected response to pan/tilt command (NumberFormatException): %s", reply);
  } else if (*pan != panSpeed_ || *tilt != tiltSpeed_) {
    logger.warn("Received different pan and tilt speeds than sent. Sent %d/%d, received %d/%d.", panSpeed_, tiltSpeed_,
                *pan, *tilt);
  }
}

std::int32_t SetPanTiltSpeedCommand::hashCode() const {
  return hashAll({panSpeed_, tiltSpeed_});
}

void SetZoomCompensationCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetZoomCompensationCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "sWZ", 4)) {
    logger.warn("Received unexpected response to zoom compensation command: %s", reply);
    return;
  }
  auto state = field(reply, 3, 3, 10);
  if (!state) {
    logger.warn("Received unexpected response to zoom compensation command (NumberFormatException): %s", reply);
  } else if ((*state == 1 && !enabled_) || (*state == 0 && enabled_)) {
    logger.warn("Received different zoom compensation state than sent. Sent %s, received %d.", text(enabled_), *state);
  }
}

std::string SetZoomPositionCommand::getCommand() const {
  // Three hex digits, so 0 to 4095 fills the field: 1365 is sent as 555.
  return "#AXZ" + hex(zoom_, 3);
}

void SetZoomPositionCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetZoomPositionCommand");
  auto reply = trimmed(raw);
  if (!accepted(reply, "axz", 6)) {
    logger.warn("Received unexpected response to zoom command: %s", reply);
    return;
  }
  auto zoom = field(reply, 3, 5, 16);
  if (!zoom) {
    logger.warn("Received unexpected response to zoom command (NumberFormatException): %s", reply);
  } else if (*zoom != zoom_) {
    logger.warn("Received different zoom position than sent. Sent %d, received %d.", zoom_, *zoom);
  }
}

std::int32_t SetZoomPositionCommand::hashCode() const {
  return hashAll({zoom_});
}

std::string SetZoomSpeedCommand::getCommand() const {
  // Two decimal digits: 7 is sent as "#Z07".
  return "#Z" + decimal(speed_, 2);
}

void SetZoomSpeedCommand::receiveResponse(const std::string& raw) {
  static const auto logger = loggerOf("SetZoomSpeedCommand");
  auto reply = trimmed(raw);
  // The echo starts with "zS" although the request starts with "#Z", so its prefix cannot be
  // derived from the request text.
  if (!accepted(reply, "zS", 4)) {
    logger.warn("Received unexpected response to zoom command: %s", reply);
    return;
  }
  auto speed = field(reply, 2, 3, 10);
  if (!speed) {
    logger.warn("Received unexpected response to zoom command (NumberFormatException): %s", reply);
  } else if (*speed != speed_) {
    logger.warn("Received different zoom speed than sent. Sent %d, received %d.", speed_, *speed);
  }
}

std::int32_t SetZoomSpeedCommand::hashCode() const {
  return hashAll({speed_});
}

}  // namespace tavo::ptz::panasonic::commands
