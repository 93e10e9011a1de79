#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "http/response.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/input with which the browser watches a device's video input: the
// component's shared MJPEG feed as an endless multipart answer, and one JPEG of the source at its full
// resolution. Reads only; it takes no device lock and changes nothing.
class InputResource final : public BaseDeviceResource, public std::enable_shared_from_this<InputResource> {
 public:
  static constexpr const char* kVideoContentType = "multipart/x-mixed-replace;boundary=--boundary";
  // Parts that may wait for a slow viewer; newer parts are skipped while that many wait, so a slow viewer sees
  // fewer frames but is never cut off.
  static constexpr std::size_t kWaitingParts = 4;
  // How long a capture waits for the source's next frame.
  static constexpr std::chrono::seconds kCaptureWait{5};

  explicit InputResource(devices::DeviceManager& deviceManager) : BaseDeviceResource(deviceManager) {}

  // Registers the operations below; the routes share ownership of the resource.
  void registerRoutes(RestApi& api);

  // 200 with the feed as a push stream that ends only when the client leaves or the server stops.
  http::Response getVideoFeed(std::int64_t deviceId);
  // 200 with one JPEG of the next raw frame of the component's source: no crop, no size limit, no downsizing.
  http::Response captureHighRes(std::int64_t deviceId);
};

}  // namespace tavo::rest
