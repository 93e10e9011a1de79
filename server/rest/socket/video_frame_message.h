#pragma once

#include <cstdint>
#include <string>

namespace tavo::rest::socket {

// The one message kind on /ws: a device's preview frame as a data URL. Its JSON is
// {"device":7,"b64":"data:image/jpeg;base64,...","t":"vf"}.
struct VideoFrameMessage {
  static constexpr const char* kType = "vf";

  std::int64_t device = 0;
  std::string b64;

  bool operator==(const VideoFrameMessage&) const = default;

  std::string getType() const { return kType; }
  std::string toJsonText() const;
};

}  // namespace tavo::rest::socket
