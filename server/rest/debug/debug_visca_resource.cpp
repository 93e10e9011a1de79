#include "rest/debug/debug_visca_resource.h"

#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {

void DebugViscaResource::registerRoutes(RestApi& api) {
  // An exchange waits for the camera's replies up to its time-outs.
  api.post(
      "/debug/visca/exchange",
      [this](const http::Request& request) {
        auto json = jsonBody(request);
        DebugViscaExchangeRequestDto body;
        try {
          body = DebugViscaExchangeRequestDto::fromJson(json);
        } catch (const std::invalid_argument& error) {
          throw BadRequestError(std::string("Invalid request body: ") + error.what());
        }
        return textResult(toJson(exchange(body)).dump(), "application/json");
      },
      http::Blocking::Long);
}

DebugViscaExchangeResponseDto DebugViscaResource::exchange(const DebugViscaExchangeRequestDto& request) {
  try {
    return service_.exchange(request);
  } catch (const ViscaExchangeIOError& error) {
    throw BadRequestError(std::string("VISCA exchange failed: ") + error.what());
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(error.what());
  }
}

}  // namespace tavo::rest
