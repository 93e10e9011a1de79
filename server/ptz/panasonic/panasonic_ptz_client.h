#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/stream.h"

namespace tavo::ptz::panasonic {

// The two CGI endpoints of a Panasonic camera. Texts beginning "#" (positions, speeds, focus, installation,
// zoom compensation) go to PTZ, the others (gain, model number, speed mode) to CAM.
enum class PanasonicPTZCommandEndpoint { PTZ, CAM };

inline std::string_view pathOf(PanasonicPTZCommandEndpoint endpoint) {
  return endpoint == PanasonicPTZCommandEndpoint::PTZ ? "/cgi-bin/aw_ptz" : "/cgi-bin/aw_cam";
}

// One Panasonic camera's command transport: a command text in, the camera's reply text out, unchanged.
// The HTTP client talks to a real camera, the simulated one answers from a motion model. Each call answers a
// single-value stream whose request is made when it is subscribed; several may be in flight at once.
class PanasonicPTZClient {
 public:
  virtual ~PanasonicPTZClient() = default;
  virtual runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t res) = 0;
  virtual runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t res) = 0;
  // Ends the connection to the camera: requests in flight fail, later ones too. The controller calls it
  // once its last commands have ended.
  virtual void close() {}
};

}  // namespace tavo::ptz::panasonic
