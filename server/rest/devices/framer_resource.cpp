#include "rest/devices/framer_resource.h"

#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

// {"x": .., "y": ..}; a missing coordinate reads 0.
std::pair<double, double> frameCoords(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("The body must be a JSON object");
  return {json.value("x", 0.0), json.value("y", 0.0)};
}

}  // namespace

void FramerResource::adjust(std::int64_t deviceId) {
  deviceManager().withDeviceLock(deviceId, [&] { requireFramer(*requireDevice(deviceId))->adjustOnce(); });
}

void FramerResource::setFramePosition(std::int64_t deviceId, double x, double y) {
  // Written so that NaN is refused as well.
  if (!(x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0)) throw BadRequestError("Invalid coordinates");
  deviceManager().withDeviceLock(deviceId, [&] {
    auto framer = requireFramer(*requireDevice(deviceId));
    logger_.info("Beginning manual move to %f, %f", x, y);
    framer->beginManualMove(x, y);
  });
}

void FramerResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.post("/devices/{id}/framer/adjust", [self](const http::Request& request) {
    self->adjust(pathInt(request, "id"));
    return noContent();
  });
  api.put("/devices/{id}/framer/position", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    auto body = optionalJsonBody(request);
    if (!body) throw BadRequestError("Invalid coordinates");
    auto [x, y] = readBody([&] { return frameCoords(*body); });
    self->setFramePosition(deviceId, x, y);
    return noContent();
  });
}

}  // namespace tavo::rest
