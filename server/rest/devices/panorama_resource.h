#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "panorama/capture/panorama_job_service.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The body of a panorama start. Centre in degrees; absent values take their defaults.
struct PanoramaStartRequest {
  std::optional<panorama::PanoramaCoverage> coverage;
  std::optional<panorama::PanoramaFov> fov;
  double centerPan = 0.0;
  double centerTilt = 0.0;
  double overlap = 0.3;
  bool stitchingEnabled = false;

  // Throws BadRequestError for wrong types, unknown names, a centre that is not finite and an overlap outside
  // 0 ... 0.9. Coverage and fov may be missing here; the start refuses that.
  static PanoramaStartRequest fromJson(const nlohmann::ordered_json& json);
  double centerPanRadians() const;
  double centerTiltRadians() const;
  bool operator==(const PanoramaStartRequest&) const = default;
};

nlohmann::ordered_json panoramaJobJson(const panorama::PanoramaJobSnapshot& snapshot);
nlohmann::ordered_json panoramaImageJson(const panorama::PanoramaImageMetadata& image);

// /devices/{id}/panorama: starts, follows and cancels a device's panorama capture in the active project and
// serves its newest image. Stateless; the jobs are the capture service's.
class PanoramaResource : public BaseDeviceResource, public std::enable_shared_from_this<PanoramaResource> {
 public:
  // `activeProjectId` answers core::ActiveProjectService::kNoActiveProject while no project is active.
  PanoramaResource(devices::DeviceManager& deviceManager, panorama::PanoramaJobService& panorama,
                   std::function<std::int64_t()> activeProjectId);

  void registerRoutes(RestApi& api);

  nlohmann::ordered_json start(std::int64_t deviceId, const std::optional<nlohmann::ordered_json>& body);
  nlohmann::ordered_json status(std::int64_t deviceId);
  void cancel(std::int64_t deviceId);
  panorama::JpegBytes latest(std::int64_t deviceId);

 private:
  std::int64_t requireActiveProjectId() const;

  panorama::PanoramaJobService& panorama_;
  std::function<std::int64_t()> activeProjectId_;
};

}  // namespace tavo::rest
