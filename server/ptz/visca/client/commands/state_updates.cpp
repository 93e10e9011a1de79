#include "ptz/visca/client/commands/state_updates.h"

#include "core/java_text.h"

namespace tavo::ptz::visca {

std::string PanTiltPosition::toString() const {
  return core::RecordText("PanTiltPosition").add("pan", pan).add("tilt", tilt).str();
}
std::string ZoomPosition::toString() const {
  return core::RecordText("ZoomPosition").add("zoom", zoom).str();
}
std::string FocusPosition::toString() const {
  return core::RecordText("FocusPosition").add("focus", focus).str();
}
std::string IrisPosition::toString() const {
  return core::RecordText("IrisPosition").add("iris", iris).str();
}
std::string GainValue::toString() const {
  return core::RecordText("GainValue").add("gain", gain).str();
}
std::string FocusMode::toString() const {
  return core::RecordText("FocusMode").add("manual", manual).str();
}
std::string EncodedWhiteBalanceMode::toString() const {
  return core::RecordText("EncodedWhiteBalanceMode").add("p", p).str();
}
std::string PanTiltCapability::toString() const {
  return core::RecordText("PanTiltCapability").add("maxPan", maxPan).add("maxTilt", maxTilt).str();
}
std::string ViscaInfo::toString() const {
  return core::RecordText("ViscaInfo")
      .add("vendorId", vendorId)
      .add("modelId", modelId)
      .add("romVersion", romVersion)
      .add("socketNumber", socketNumber)
      .str();
}

std::string AutoExposureMode::toString() const {
  return std::string(core::enumName(mode, "UNKNOWN"));
}

std::uint8_t AutoExposureMode::viscaByte() const {
  switch (mode) {
    case AutoExposure::FULL_AUTO:
      return 0x00;
    case AutoExposure::MANUAL:
      return 0x03;
    case AutoExposure::SHUTTER_PRIORITY:
      return 0x0A;
    case AutoExposure::IRIS_PRIORITY:
      return 0x0B;
    case AutoExposure::BRIGHT:
      return 0x0D;
  }
  return 0x00;
}

}  // namespace tavo::ptz::visca
