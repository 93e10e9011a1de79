/*
 * Converts camera kinds to their constant names and back through the shared enum name table.
 */
#include "input/mjpeg/mjpeg_source_type.h"

namespace tavo::input {

std::string toString(MJPEGSourceType type) {
  return std::string(core::enumName(type, "RAW"));
}

std::optional<MJPEGSourceType> mjpegSourceTypeFromName(std::string_view name) {
  return core::enumFromName<MJPEGSourceType>(name);
}

}  // namespace tavo::input
