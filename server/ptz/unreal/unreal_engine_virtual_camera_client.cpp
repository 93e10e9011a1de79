/*
 * Turns each command into a JSON PUT to the local engine. Property reads parse the reply into a
 * typed answer, and function calls drop it. All of them go through put(), which throws on an error
 * status, so a caller that gets a result knows the engine accepted the request.
 */
#include "ptz/unreal/unreal_engine_virtual_camera_client.h"

namespace tavo::ptz::unreal {

UnrealEngineVirtualCameraClient::UnrealEngineVirtualCameraClient(std::int32_t port)
    : baseUri_("http://127.0.0.1:" + std::to_string(port) + "/remote/object"),
      http_(net::HttpClientOptions{.connectTimeout = kTimeout, .readTimeout = kTimeout, .name = "Unreal Engine"}) {}

UEGetFOVResponse UnrealEngineVirtualCameraClient::getFOV(const UEGetPropertyCommand& command) {
  return UEGetFOVResponse::fromJson(put("/property", command.toJson()));
}

UEGetRotationResponse UnrealEngineVirtualCameraClient::getRotation(const UEGetPropertyCommand& command) {
  return UEGetRotationResponse::fromJson(put("/property", command.toJson()));
}

void UnrealEngineVirtualCameraClient::returnToHome(const UEFunctionCommand& command) {
  // The reply is ignored, but a refusal still throws from put().
  put("/call", command.toJson());
}

void UnrealEngineVirtualCameraClient::updateVelocities(const UEFunctionCommand& command) {
  put("/call", command.toJson());
}

void UnrealEngineVirtualCameraClient::updateZoomSpeed(const UEFunctionCommand& command) {
  put("/call", command.toJson());
}

std::string UnrealEngineVirtualCameraClient::put(const std::string& path, std::string body) {
  net::HttpRequest request;
  request.method = "PUT";
  request.uri = baseUri_ + path;
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Accept", "application/json");
  request.body = std::move(body);
  auto response = http_.send(std::move(request));
  // Anything outside 200 to 299 counts as a refusal, redirects included.
  if (response.status < 200 || response.status >= 300) {
    throw UnrealEngineStatusError(
        response.status, "Unreal Engine answered " + std::to_string(response.status) + " to PUT /remote/object" + path);
  }
  // A member of a local is not moved implicitly on return, so std::move saves copying the body.
  return std::move(response.body);
}

}  // namespace tavo::ptz::unreal
