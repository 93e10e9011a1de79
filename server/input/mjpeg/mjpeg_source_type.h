#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::input {

// The kind of MJPEG camera: the known kinds serve their stream at a fixed path of the camera's host, RAW takes
// the address as the stream URL. Stored and sent by constant name.
enum class MJPEGSourceType { RAW, PANASONIC, CANON, SONY };

std::string toString(MJPEGSourceType type);
// nullopt for a name that is no constant.
std::optional<MJPEGSourceType> mjpegSourceTypeFromName(std::string_view name);

}  // namespace tavo::input
