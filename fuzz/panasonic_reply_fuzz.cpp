// Any bytes as a Panasonic camera's reply to each query: a malformed reply is logged, never thrown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptz/panasonic/commands/panasonic_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  using namespace tavo::ptz::panasonic::commands;
  GetAutoFocusCommand().receiveResponse(reply);
  GetGainCommand().receiveResponse(reply);
  GetInstallPositionCommand().receiveResponse(reply);
  GetModelNumberCommand().receiveResponse(reply);
  GetPanTiltPositionCommand().receiveResponse(reply);
  GetPanTiltZoomFocusIrisConvenienceCommand().receiveResponse(reply);
  GetZoomPositionCommand().receiveResponse(reply);
  return 0;
}
