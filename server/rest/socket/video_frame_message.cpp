#include "rest/socket/video_frame_message.h"

#include <nlohmann/json.hpp>

namespace tavo::rest::socket {

std::string VideoFrameMessage::toJsonText() const {
  nlohmann::ordered_json json;
  json["device"] = device;
  json["b64"] = b64;
  json["t"] = getType();
  return json.dump();
}

}  // namespace tavo::rest::socket
