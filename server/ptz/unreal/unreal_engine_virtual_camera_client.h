#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "net/http_client.h"
#include "ptz/unreal/unreal_engine_commands.h"

namespace tavo::ptz::unreal {

// The engine answered a request with an error status.
class UnrealEngineStatusError : public std::runtime_error {
 public:
  UnrealEngineStatusError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The engine's remote-control interface on the local host, as the virtual camera uses it: JSON PUTs to
// /remote/object/property and /remote/object/call, each blocking its caller until the answer is read.
// Failures are thrown: net::HttpError when the engine cannot be reached or stays silent,
// UnrealEngineStatusError for an error status, UnrealEngineReplyError for an answer without the value read.
class UnrealEngineVirtualCameraClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{1000};

  explicit UnrealEngineVirtualCameraClient(std::int32_t port);

  UEGetFOVResponse getFOV(const UEGetPropertyCommand& command);
  UEGetRotationResponse getRotation(const UEGetPropertyCommand& command);
  void returnToHome(const UEFunctionCommand& command);
  void updateVelocities(const UEFunctionCommand& command);
  void updateZoomSpeed(const UEFunctionCommand& command);

  // "http://127.0.0.1:30010/remote/object"
  const std::string& baseUri() const { return baseUri_; }

 private:
  std::string put(const std::string& path, std::string body);

  const std::string baseUri_;
  net::HttpClient http_;
};

}  // namespace tavo::ptz::unreal
