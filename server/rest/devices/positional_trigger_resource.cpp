/*
 * Handles the request that learns one border of a device's trigger area: it reads the border from
 * the path, lets the positional trigger learn it and stores the device.
 */
#include "rest/devices/positional_trigger_resource.h"

#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {

void PositionalTriggerResource::learnTriggerAreaLimit(std::int64_t deviceId, geometry::Border border) {
  logger_.info("Learning trigger area limit for device %lld with border %s", static_cast<long long>(deviceId),
               toString(border).c_str());
  // The lock spans lookup, change and save. If the lookup or the learning throws, persistDevice is
  // skipped and nothing is stored.
  deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    requirePositionalTrigger(*device)->learnTriggerAreaLimit(border);
    deviceManager().persistDevice(*device);
  });
}

void PositionalTriggerResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.post("/devices/{id}/trigger/limit/{border}", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    self->learnTriggerAreaLimit(deviceId, pathEnum<geometry::Border>(request, "border", geometry::borderFromName));
    return noContent();
  });
}

}  // namespace tavo::rest
