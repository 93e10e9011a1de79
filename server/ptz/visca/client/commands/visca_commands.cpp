#include "ptz/visca/client/commands/visca_commands.h"

#include <stdexcept>
#include <vector>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "geometry/math_utils.h"

namespace tavo::ptz::visca {

namespace {

void check(bool valid, const char* message) {
  if (!valid) throw std::invalid_argument(message);
}

// `count` nibble bytes of `value`, most significant first.
void appendNibbles(std::vector<int>& bytes, std::int32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back((value >> (4 * i)) & 0x0F);
}

Bytes fromTemplate(const std::vector<int>& bytes) {
  return ViscaCommand::constructPacket(bytes);
}

}  // namespace

std::string toString(SpeedMode mode) {
  return std::string(core::enumName(mode, "UNKNOWN"));
}

std::string toString(BirdDogPanTiltSpeedAccuracy accuracy) {
  return std::string(core::enumName(accuracy, "UNKNOWN"));
}

Bytes ClearCommandBufferCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x00, 0x01, 0xFF});
}

Bytes SetFocusModeCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x04, 0x38, manual_ ? 0x03 : 0x02, 0xFF});
}

SetGainCommand::SetGainCommand(std::int32_t gain) : gain_(gain) {
  check(gain >= 0 && gain <= 255, "Gain must be between 0 and 255");
}

Bytes SetGainCommand::getPayload() const {
  std::vector<int> bytes{0x81, 0x01, 0x04, 0x4C, 0x00, 0x00};
  appendNibbles(bytes, gain_, 2);
  bytes.push_back(0xFF);
  return fromTemplate(bytes);
}

SetHighResZoomSpeedCommand::SetHighResZoomSpeedCommand(ZoomDirection direction, std::int32_t speed)
    : direction_(direction), speed_(direction == ZoomDirection::STOP ? 0 : speed) {
  check(direction == ZoomDirection::STOP || (speed >= 0 && speed <= 0x7FFE), "Speed must be between 0 and 0x7ffe");
}

Bytes SetHighResZoomSpeedCommand::getPayload() const {
  int code = direction_ == ZoomDirection::TELE ? 0x02 : direction_ == ZoomDirection::WIDE ? 0x03 : 0x00;
  std::vector<int> bytes{0x81, 0x01, 0x7E, 0x04, 0x17, code};
  appendNibbles(bytes, speed_, 4);
  bytes.push_back(0xFF);
  return fromTemplate(bytes);
}

bool SetHighResZoomSpeedCommand::operator==(const SetHighResZoomSpeedCommand& other) const {
  return direction_ == other.direction_ && speed_ == other.speed_;
}

std::int32_t SetHighResZoomSpeedCommand::hashCode() const {
  return core::hashCombine(static_cast<std::int32_t>(direction_), speed_);
}

Bytes SetPTZoomCompensationCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x7E, 0x03, 0x01, 0x00, 0xFF});
}

SetPanTiltPositionCommand::SetPanTiltPositionCommand(std::int32_t panPosition, std::int32_t panSpeed,
                                                     std::int32_t tiltPosition, std::int32_t tiltSpeed, bool relative,
                                                     bool extended)
    : panPosition_(panPosition),
      panSpeed_(panSpeed),
      tiltPosition_(tiltPosition),
      tiltSpeed_(tiltSpeed),
      relative_(relative),
      extended_(extended) {
  const std::int32_t lower = extended ? -0x80000 : -0x8000;
  const std::int32_t upper = extended ? 0x7FFFF : 0x7FFF;
  auto bounds = std::to_string(lower) + " and " + std::to_string(upper);
  if (panPosition < lower || panPosition > upper) {
    throw std::invalid_argument("Pan position must be between " + bounds);
  }
  // 0 is accepted: the controller sends it for a tiny speed fraction.
  check(panSpeed >= 0 && panSpeed <= 255, "Pan speed must be between 0 and 255");
  if (tiltPosition < lower || tiltPosition > upper) {
    throw std::invalid_argument("Tilt position must be between " + bounds);
  }
  check(tiltSpeed >= 0 && tiltSpeed <= 255, "Tilt speed must be between 0 and 255");
}

Bytes SetPanTiltPositionCommand::getPayload() const {
  const std::int32_t mask = extended_ ? 0xFFFFF : 0xFFFF;
  const int count = extended_ ? 5 : 4;
  std::vector<int> bytes{0x81, 0x01, 0x06, relative_ ? 0x03 : 0x02, panSpeed_, tiltSpeed_};
  appendNibbles(bytes, geometry::MathUtils::maskSigned(panPosition_, mask), count);
  appendNibbles(bytes, geometry::MathUtils::maskSigned(tiltPosition_, mask), count);
  bytes.push_back(0xFF);
  return fromTemplate(bytes);
}

std::string SetPanTiltPositionCommand::toString() const {
  return core::RecordText("SetPanTiltPositionCommand", '{', '}')
      .add("panPosition", panPosition_)
      .add("panSpeed", panSpeed_)
      .add("tiltPosition", tiltPosition_)
      .add("tiltSpeed", tiltSpeed_)
      .add("relative", relative_)
      .add("extended", extended_)
      .str();
}

Bytes SetPanTiltSpeedAccuracyCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x06, 0x03, static_cast<int>(accuracy_), 0xFF});
}

SetPanTiltSpeedCommand::SetPanTiltSpeedCommand(PanDirection panDirection, std::int32_t panSpeed,
                                               TiltDirection tiltDirection, std::int32_t tiltSpeed, bool extended)
    : panDirection_(panDirection),
      panSpeed_(panSpeed),
      tiltDirection_(tiltDirection),
      tiltSpeed_(tiltSpeed),
      extended_(extended) {
  check(panSpeed >= 0 && panSpeed <= 255, "Pan speed must be between 0 and 255");
  check(tiltSpeed >= 0 && tiltSpeed <= 255, "Tilt speed must be between 0 and 255");
}

Bytes SetPanTiltSpeedCommand::getPayload() const {
  int pan = panDirection_ == PanDirection::LEFT ? 0x01 : panDirection_ == PanDirection::RIGHT ? 0x02 : 0x03;
  int tilt = tiltDirection_ == TiltDirection::UP ? 0x01 : tiltDirection_ == TiltDirection::DOWN ? 0x02 : 0x03;
  if (!extended_) return fromTemplate({0x81, 0x01, 0x06, 0x01, panSpeed_, tiltSpeed_, pan, tilt, 0xFF});
  return fromTemplate(
      {0x81, 0x01, 0x06, 0x11, panSpeed_ >> 4, panSpeed_ & 0x0F, tiltSpeed_ >> 4, tiltSpeed_ & 0x0F, pan, tilt, 0xFF});
}

std::string SetPanTiltSpeedCommand::toString() const {
  return core::RecordText("SetPanTiltSpeedCommand", '{', '}')
      .add("panDirection", ptz::toString(panDirection_))
      .add("panSpeed", panSpeed_)
      .add("tiltDirection", ptz::toString(tiltDirection_))
      .add("tiltSpeed", tiltSpeed_)
      .add("extended", extended_)
      .str();
}

bool SetPanTiltSpeedCommand::operator==(const SetPanTiltSpeedCommand& other) const {
  return panDirection_ == other.panDirection_ && panSpeed_ == other.panSpeed_ &&
         tiltDirection_ == other.tiltDirection_ && tiltSpeed_ == other.tiltSpeed_ && extended_ == other.extended_;
}

std::int32_t SetPanTiltSpeedCommand::hashCode() const {
  std::int32_t hash = static_cast<std::int32_t>(panDirection_);
  hash = core::hashCombine(hash, panSpeed_);
  hash = core::hashCombine(hash, static_cast<std::int32_t>(tiltDirection_));
  hash = core::hashCombine(hash, tiltSpeed_);
  return core::hashCombine(hash, core::hashBool(extended_));
}

Bytes SetPanTiltSpeedModeCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x06, 0x44, static_cast<int>(mode_), 0xFF});
}

Bytes SetPanTiltSpeedStepsCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x06, 0x45, enabled_ ? 0x18 : 0x08, 0xFF});
}

SetRampCurveCommand::SetRampCurveCommand(std::int32_t sharpness) : sharpness_(sharpness) {
  check(sharpness >= 1 && sharpness <= 9, "Sharpness must be between 1 and 9");
}

Bytes SetRampCurveCommand::getPayload() const {
  return {0x81, 0x01, 0x06, 0x31, static_cast<std::uint8_t>(sharpness_), 0xFF};
}

Bytes SetSpeedMatchEnabledCommand::getPayload() const {
  return fromTemplate({0x81, 0x01, 0x06, 0x04, enabled_ ? 0x02 : 0x03, 0xFF});
}

SetZoomPositionCommand::SetZoomPositionCommand(std::int32_t position) : position_(position) {
  check(position >= 0 && position <= 0xFFFF, "Position must be between 0x0000 and 0xFFFF");
}

Bytes SetZoomPositionCommand::getPayload() const {
  std::vector<int> bytes{0x81, 0x01, 0x04, 0x47};
  appendNibbles(bytes, position_, 4);
  bytes.push_back(0xFF);
  return fromTemplate(bytes);
}

std::string SetZoomPositionCommand::toString() const {
  return core::RecordText("SetZoomPositionCommand", '{', '}').add("position", position_).str();
}

SetZoomPositionWithSpeedCommand::SetZoomPositionWithSpeedCommand(std::int32_t position, std::int32_t speed)
    : position_(position), speed_(speed) {
  check(position >= 0 && position <= 0xFFFF, "Position must be between 0x0000 and 0xFFFF");
  check(speed >= 0 && speed <= 7, "Speed must be between 0 and 7");
}

Bytes SetZoomPositionWithSpeedCommand::getPayload() const {
  std::vector<int> bytes{0x81, 0x0A, 0x04, 0x47, speed_};
  appendNibbles(bytes, position_, 4);
  bytes.push_back(0xFF);
  return fromTemplate(bytes);
}

SetZoomSpeedCommand::SetZoomSpeedCommand(ZoomDirection direction, std::int32_t speed)
    : direction_(direction), speed_(speed) {
  check(speed >= -1 && speed <= 7, "Speed must be between 0 and 7 or -1 for default speed");
}

Bytes SetZoomSpeedCommand::getPayload() const {
  int code = 0x00;
  if (direction_ == ZoomDirection::TELE) code = speed_ == -1 ? 0x02 : 0x20 | speed_;
  if (direction_ == ZoomDirection::WIDE) code = speed_ == -1 ? 0x03 : 0x30 | speed_;
  return fromTemplate({0x81, 0x01, 0x04, 0x07, code, 0xFF});
}

std::string SetZoomSpeedCommand::toString() const {
  return core::RecordText("SetZoomSpeedCommand", '{', '}')
      .add("direction", ptz::toString(direction_))
      .add("speed", speed_)
      .str();
}

bool SetZoomSpeedCommand::operator==(const SetZoomSpeedCommand& other) const {
  return direction_ == other.direction_ && speed_ == other.speed_;
}

std::int32_t SetZoomSpeedCommand::hashCode() const {
  return core::hashCombine(static_cast<std::int32_t>(direction_), speed_);
}

}  // namespace tavo::ptz::visca
