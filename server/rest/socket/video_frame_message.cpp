#include "rest/socket/video_frame_message.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavo::rest::socket {

std::string VideoFrameMessage::toJsonText() const {
  // The data URL is long and needs no escaping unless it is not one; only then does the JSON writer do the work.
  bool plain =
      std::all_of(b64.begin(), b64.end(), [](char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x7f; });
  std::string url = plain ? "\"" + b64 + "\"" : nlohmann::json(b64).dump();
  std::string text;
  text.reserve(url.size() + 48);
  text += "{\"device\":";
  text += std::to_string(device);
  text += ",\"b64\":";
  text += url;
  text += ",\"t\":\"";
  text += getType();
  text += "\"}";
  return text;
}

}  // namespace tavo::rest::socket
