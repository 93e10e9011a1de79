#include "input/mjpeg/mjpeg_source_type.h"

namespace tavo::input {

std::string toString(MJPEGSourceType type) {
  switch (type) {
    case MJPEGSourceType::RAW:
      return "RAW";
    case MJPEGSourceType::PANASONIC:
      return "PANASONIC";
    case MJPEGSourceType::CANON:
      return "CANON";
    case MJPEGSourceType::SONY:
      return "SONY";
  }
  return "RAW";
}

std::optional<MJPEGSourceType> mjpegSourceTypeFromName(std::string_view name) {
  for (auto type : {MJPEGSourceType::RAW, MJPEGSourceType::PANASONIC, MJPEGSourceType::CANON, MJPEGSourceType::SONY}) {
    if (toString(type) == name) return type;
  }
  return std::nullopt;
}

}  // namespace tavo::input
