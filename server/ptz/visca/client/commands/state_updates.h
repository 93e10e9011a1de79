#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::ptz::visca {

// What an inquiry's answer yields, handed by the client to the camera's state. Immutable values compared by
// value; their text forms appear in log lines.
class StateUpdate {
 public:
  virtual ~StateUpdate() = default;
  virtual std::string toString() const = 0;
};

// Raw pan and tilt positions (two's complement decoded).
struct PanTiltPosition final : StateUpdate {
  PanTiltPosition(std::int32_t pan, std::int32_t tilt) : pan(pan), tilt(tilt) {}
  std::int32_t pan;
  std::int32_t tilt;
  bool operator==(const PanTiltPosition& other) const { return pan == other.pan && tilt == other.tilt; }
  std::string toString() const override;
};

// One raw value of zero to 16 bits.
struct ZoomPosition final : StateUpdate {
  explicit ZoomPosition(std::int32_t zoom) : zoom(zoom) {}
  std::int32_t zoom;
  bool operator==(const ZoomPosition& other) const { return zoom == other.zoom; }
  std::string toString() const override;
};

struct FocusPosition final : StateUpdate {
  explicit FocusPosition(std::int32_t focus) : focus(focus) {}
  std::int32_t focus;
  bool operator==(const FocusPosition& other) const { return focus == other.focus; }
  std::string toString() const override;
};

struct IrisPosition final : StateUpdate {
  explicit IrisPosition(std::int32_t iris) : iris(iris) {}
  std::int32_t iris;
  bool operator==(const IrisPosition& other) const { return iris == other.iris; }
  std::string toString() const override;
};

struct GainValue final : StateUpdate {
  explicit GainValue(std::int32_t gain) : gain(gain) {}
  std::int32_t gain;
  bool operator==(const GainValue& other) const { return gain == other.gain; }
  std::string toString() const override;
};

struct FocusMode final : StateUpdate {
  explicit FocusMode(bool manual) : manual(manual) {}
  bool manual;
  bool operator==(const FocusMode& other) const { return manual == other.manual; }
  std::string toString() const override;
};

// The camera's white-balance byte, left to each vendor to decode.
struct EncodedWhiteBalanceMode final : StateUpdate {
  explicit EncodedWhiteBalanceMode(std::int32_t p) : p(p) {}
  std::int32_t p;
  bool operator==(const EncodedWhiteBalanceMode& other) const { return p == other.p; }
  std::string toString() const override;
};

struct PanTiltCapability final : StateUpdate {
  PanTiltCapability(std::int32_t maxPan, std::int32_t maxTilt) : maxPan(maxPan), maxTilt(maxTilt) {}
  std::int32_t maxPan;
  std::int32_t maxTilt;
  bool operator==(const PanTiltCapability& other) const { return maxPan == other.maxPan && maxTilt == other.maxTilt; }
  std::string toString() const override;
};

// The camera's identification; vendor controllers tell the model from it.
struct ViscaInfo final : StateUpdate {
  ViscaInfo(std::int32_t vendorId, std::int32_t modelId, std::int32_t romVersion, std::int32_t socketNumber)
      : vendorId(vendorId), modelId(modelId), romVersion(romVersion), socketNumber(socketNumber) {}
  std::int32_t vendorId;
  std::int32_t modelId;
  std::int32_t romVersion;
  std::int32_t socketNumber;
  bool operator==(const ViscaInfo& other) const {
    return vendorId == other.vendorId && modelId == other.modelId && romVersion == other.romVersion &&
           socketNumber == other.socketNumber;
  }
  std::string toString() const override;
};

enum class AutoExposure { FULL_AUTO, MANUAL, SHUTTER_PRIORITY, IRIS_PRIORITY, BRIGHT };

// The exposure mode, with its VISCA byte (00, 03, 0A, 0B, 0D).
struct AutoExposureMode final : StateUpdate {
  explicit AutoExposureMode(AutoExposure mode) : mode(mode) {}
  AutoExposure mode;
  bool operator==(const AutoExposureMode& other) const { return mode == other.mode; }
  std::string toString() const override;
  std::uint8_t viscaByte() const;
};

}  // namespace tavo::ptz::visca

template <>
struct tavo::core::EnumNames<tavo::ptz::visca::AutoExposure> {
  using E = tavo::ptz::visca::AutoExposure;
  static constexpr std::string_view kTypeName = "AutoExposure";
  static constexpr std::array kValues{
      std::pair{E::FULL_AUTO, std::string_view("FULL_AUTO")}, std::pair{E::MANUAL, std::string_view("MANUAL")},
      std::pair{E::SHUTTER_PRIORITY, std::string_view("SHUTTER_PRIORITY")},
      std::pair{E::IRIS_PRIORITY, std::string_view("IRIS_PRIORITY")}, std::pair{E::BRIGHT, std::string_view("BRIGHT")}};
};
