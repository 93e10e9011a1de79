/*
 * Models each camera control request as a small value object. A class stores just its constructor
 * arguments, getPayload turns them into message bytes, and kindName gives the class name as text.
 * Several classes also offer operator== and hashCode, so a caller can tell whether a new request
 * repeats an earlier one. The tables at the end give the two enums declared here their printable
 * names.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/ptz_enums.h"
#include "ptz/visca/client/commands/visca_command.h"

namespace tavo::ptz::visca {

// The control commands the server sends: each checks its arguments at construction (std::invalid_argument
// with a fixed message) and builds its VISCA message anew on every getPayload().

// The VISCA byte of each pan-tilt speed mode.
enum class SpeedMode { SLOW, NORMAL, FAST };
// BirdDog's pan-tilt speed accuracy setting, with its VISCA byte (00, 01, 02).
enum class BirdDogPanTiltSpeedAccuracy { SMOOTH, MEDIUM, ACCURATE };

std::string toString(SpeedMode mode);
std::string toString(BirdDogPanTiltSpeedAccuracy accuracy);

// 81 01 00 01 FF: the camera forgets commands it has queued; sent by every handshake.
class ClearCommandBufferCommand final : public ViscaSimpleCommand {
 public:
  Bytes getPayload() const override;
  std::string kindName() const override { return "ClearCommandBufferCommand"; }
};

// Manual focus is byte 03 and the other mode is 02, so true gives 81 01 04 38 03 FF.
// GetFocusModeCommand reads the same 03 back as manual.
class SetFocusModeCommand final : public ViscaSimpleCommand {
 public:
  explicit SetFocusModeCommand(bool manual) : manual_(manual) {}
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetFocusModeCommand"; }

 private:
  bool manual_;
};

// The gain travels as two low nibbles after two zero bytes, so 0xA5 becomes 00 00 0A 05. The limit
// of 255 is the largest value two nibbles can hold.
class SetGainCommand final : public ViscaSimpleCommand {
 public:
  explicit SetGainCommand(std::int32_t gain);  // 0 to 255
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetGainCommand"; }

 private:
  std::int32_t gain_;
};

// A zoom drive at a fine speed (0 to 0x7FFE); STOP keeps speed 0 whatever was passed.
class SetHighResZoomSpeedCommand final : public ViscaSimpleCommand {
 public:
  // The range matters only for a moving direction: TELE with 0x7FFF throws, while STOP with -5 is
  // accepted and sends zero nibbles.
  SetHighResZoomSpeedCommand(ZoomDirection direction, std::int32_t speed);
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetHighResZoomSpeedCommand"; }
  bool operator==(const SetHighResZoomSpeedCommand& other) const;
  std::int32_t hashCode() const;

 private:
  ZoomDirection direction_;
  std::int32_t speed_;
};

class SetPTZoomCompensationCommand final : public ViscaSimpleCommand {
 public:
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPTZoomCompensationCommand"; }
};

// An absolute (or relative) pan-tilt move at raw speeds 0 to 255; positions are 16-bit, or 20-bit when
// `extended`, two's complement.
class SetPanTiltPositionCommand final : public ViscaSimpleCommand {
 public:
  // Pan position is checked before pan speed, and pan speed before tilt position, so position
  // 32768 with speed 300 reports the position. A negative position is sent as the nibbles of its
  // two's complement: -400 is 0xFE70, which becomes 0F 0E 07 00.
  SetPanTiltPositionCommand(std::int32_t panPosition, std::int32_t panSpeed, std::int32_t tiltPosition,
                            std::int32_t tiltSpeed, bool relative, bool extended);
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPanTiltPositionCommand"; }
  std::string toString() const override;

 private:
  std::int32_t panPosition_;
  std::int32_t panSpeed_;
  std::int32_t tiltPosition_;
  std::int32_t tiltSpeed_;
  bool relative_;
  // Widens both axes from four nibbles to five and the accepted positions to -524288 to 524287;
  // each speed stays one byte.
  bool extended_;
};

// The accuracy is the single byte after 06 03. A relative move begins with the same four bytes,
// but its message is longer.
class SetPanTiltSpeedAccuracyCommand final : public ViscaSimpleCommand {
 public:
  explicit SetPanTiltSpeedAccuracyCommand(BirdDogPanTiltSpeedAccuracy accuracy) : accuracy_(accuracy) {}
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPanTiltSpeedAccuracyCommand"; }

 private:
  BirdDogPanTiltSpeedAccuracy accuracy_;
};

// The pan-tilt drive; equal commands repeat the previous drive, which the controller skips.
class SetPanTiltSpeedCommand final : public ViscaSimpleCommand {
 public:
  // Without extended each speed is one byte. With it the message uses 06 11 and splits each speed
  // into two nibbles, so 50 (0x32) becomes 03 02 and 42 (0x2A) becomes 02 0A. The direction bytes
  // follow the speeds.
  SetPanTiltSpeedCommand(PanDirection panDirection, std::int32_t panSpeed, TiltDirection tiltDirection,
                         std::int32_t tiltSpeed, bool extended);
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPanTiltSpeedCommand"; }
  std::string toString() const override;
  // The encoding takes part in equality: the same drive with the other extended flag is a
  // different command.
  bool operator==(const SetPanTiltSpeedCommand& other) const;
  std::int32_t hashCode() const;

 private:
  PanDirection panDirection_;
  std::int32_t panSpeed_;
  TiltDirection tiltDirection_;
  std::int32_t tiltSpeed_;
  bool extended_;
};

class SetPanTiltSpeedModeCommand final : public ViscaSimpleCommand {
 public:
  explicit SetPanTiltSpeedModeCommand(SpeedMode mode) : mode_(mode) {}
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPanTiltSpeedModeCommand"; }
  bool operator==(const SetPanTiltSpeedModeCommand& other) const { return mode_ == other.mode_; }
  // Uses the enumerator's value, so equal modes hash alike; FAST gives 2.
  std::int32_t hashCode() const { return static_cast<std::int32_t>(mode_); }

 private:
  SpeedMode mode_;
};

class SetPanTiltSpeedStepsCommand final : public ViscaSimpleCommand {
 public:
  explicit SetPanTiltSpeedStepsCommand(bool enabled) : enabled_(enabled) {}
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetPanTiltSpeedStepsCommand"; }
  bool operator==(const SetPanTiltSpeedStepsCommand& other) const { return enabled_ == other.enabled_; }
  std::int32_t hashCode() const { return enabled_ ? 1231 : 1237; }

 private:
  bool enabled_;
};

class SetRampCurveCommand final : public ViscaSimpleCommand {
 public:
  explicit SetRampCurveCommand(std::int32_t sharpness);  // 1 to 9
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetRampCurveCommand"; }

 private:
  std::int32_t sharpness_;
};

// On is 02 and off is 03, the reverse of SetFocusModeCommand, where true is 03.
class SetSpeedMatchEnabledCommand final : public ViscaSimpleCommand {
 public:
  explicit SetSpeedMatchEnabledCommand(bool enabled) : enabled_(enabled) {}
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetSpeedMatchEnabledCommand"; }

 private:
  bool enabled_;
};

class SetZoomPositionCommand final : public ViscaSimpleCommand {
 public:
  explicit SetZoomPositionCommand(std::int32_t position);  // 0 to 0xFFFF
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetZoomPositionCommand"; }
  std::string toString() const override;

 private:
  std::int32_t position_;
};

class SetZoomPositionWithSpeedCommand final : public ViscaSimpleCommand {
 public:
  // Position is checked before speed, so 0x10000 with speed 8 reports the position. In the message
  // the speed comes first: 0x1234 at speed 7 gives 07 01 02 03 04.
  SetZoomPositionWithSpeedCommand(std::int32_t position, std::int32_t speed);  // 0 to 0xFFFF, 0 to 7
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetZoomPositionWithSpeedCommand"; }

 private:
  std::int32_t position_;
  std::int32_t speed_;
};

// A zoom drive at speed 0 to 7, or -1 for the camera's standard speed.
class SetZoomSpeedCommand final : public ViscaSimpleCommand {
 public:
  // A chosen speed shares one byte with the direction, as WIDE at 5 gives 35. With -1 the
  // direction stands alone, 02 for TELE, and STOP at 7 is sent as 00.
  SetZoomSpeedCommand(ZoomDirection direction, std::int32_t speed);
  Bytes getPayload() const override;
  std::string kindName() const override { return "SetZoomSpeedCommand"; }
  std::string toString() const override;
  bool operator==(const SetZoomSpeedCommand& other) const;
  std::int32_t hashCode() const;

 private:
  ZoomDirection direction_;
  std::int32_t speed_;
};

}  // namespace tavo::ptz::visca

namespace tavo::core {

// A specialisation has to sit in a namespace enclosing the template, hence the switch to
// tavo::core. std::array deduces its element type and size from the pairs, so they must share one
// type; a new enumerator needs its own pair here to get a name.
template <>
struct EnumNames<ptz::visca::SpeedMode> {
  static constexpr std::string_view kTypeName = "SpeedMode";
  static constexpr std::array kValues{std::pair{ptz::visca::SpeedMode::SLOW, std::string_view("SLOW")},
                                      std::pair{ptz::visca::SpeedMode::NORMAL, std::string_view("NORMAL")},
                                      std::pair{ptz::visca::SpeedMode::FAST, std::string_view("FAST")}};
};

template <>
struct EnumNames<ptz::visca::BirdDogPanTiltSpeedAccuracy> {
  static constexpr std::string_view kTypeName = "BirdDogPanTiltSpeedAccuracy";
  static constexpr std::array kValues{
      std::pair{ptz::visca::BirdDogPanTiltSpeedAccuracy::SMOOTH, std::string_view("SMOOTH")},
      std::pair{ptz::visca::BirdDogPanTiltSpeedAccuracy::MEDIUM, std::string_view("MEDIUM")},
      std::pair{ptz::visca::BirdDogPanTiltSpeedAccuracy::ACCURATE, std::string_view("ACCURATE")}};
};

}  // namespace tavo::core
