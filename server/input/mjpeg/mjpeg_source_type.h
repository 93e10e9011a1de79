#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::input {

// The kind of MJPEG camera: the known kinds serve their stream at a fixed path of the camera's host, RAW takes
// the address as the stream URL. Stored and sent by constant name.
enum class MJPEGSourceType { RAW, PANASONIC, CANON, SONY };

std::string toString(MJPEGSourceType type);
// nullopt for a name that is no constant.
std::optional<MJPEGSourceType> mjpegSourceTypeFromName(std::string_view name);

}  // namespace tavo::input

namespace tavo::core {

template <>
struct EnumNames<input::MJPEGSourceType> {
  static constexpr std::string_view kTypeName = "MJPEGSourceType";
  static constexpr std::array kValues{std::pair{input::MJPEGSourceType::RAW, std::string_view("RAW")},
                                      std::pair{input::MJPEGSourceType::PANASONIC, std::string_view("PANASONIC")},
                                      std::pair{input::MJPEGSourceType::CANON, std::string_view("CANON")},
                                      std::pair{input::MJPEGSourceType::SONY, std::string_view("SONY")}};
};

}  // namespace tavo::core
