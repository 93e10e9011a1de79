#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "panorama/panorama_capture_service.h"
#include "ptz/ptz_capabilities.h"
#include "rest/devices/base_device_resource.h"
#include "rest/devices/controller_records.h"
#include "rest/devices/device_dto.h"
#include "rest/rest_api.h"
#include "runtime/executor.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/controller with which the operator looks at and steers a device's
// camera by hand: its live state, speeds, absolute and home moves, raw VISCA positions, raw Panasonic commands
// and the home position. Manual moves pause the device's director; none runs during a panorama sweep.
class ControllerResource final : public BaseDeviceResource, public std::enable_shared_from_this<ControllerResource> {
 public:
  // How long the director stays paused after a speed command, and at most around an absolute move.
  static constexpr std::chrono::seconds kSpeedPause{1};
  static constexpr std::chrono::seconds kMovePause{4};
  // How long a request waits for an absolute move or a raw VISCA send.
  static constexpr std::chrono::seconds kMoveWait{5};
  // How long a focus request waits for its turn and the camera's answers.
  static constexpr std::chrono::seconds kFocusWait{10};
  static constexpr std::int32_t kDirectPanSpeed = 24;
  static constexpr std::int32_t kDirectTiltSpeed = 20;

  // `timer` runs the director pauses.
  ControllerResource(devices::DeviceManager& deviceManager, panorama::PanoramaCaptureService& panorama,
                     runtime::ScheduledExecutor& timer)
      : BaseDeviceResource(deviceManager), panorama_(panorama), timer_(timer) {}

  // Reads the request's JSON body (none when empty) at the step where the operation looks at it.
  using BodyReader = std::function<std::optional<nlohmann::ordered_json>()>;

  void registerRoutes(RestApi& api);

  // None when the camera has no state (answered 204).
  std::optional<PtzStateDto> getControllerState(std::int64_t deviceId);
  // The body is read after the device look-up; a missing one fails (500), a malformed one is a bad request.
  void control(std::int64_t deviceId, const BodyReader& readJson);
  // The body checks come before the device look-up.
  void controlDirectlyVisca(std::int64_t deviceId, const BodyReader& readJson);
  std::string controlDirectly(std::int64_t deviceId, const std::string& endpoint, const std::string& rawCommand);
  DeviceDto saveCurrentPositionAsHomePosition(std::int64_t deviceId);
  // The camera's focus, read through its focus queue; only a camera with the focus capability has one.
  nlohmann::ordered_json getFocus(std::int64_t deviceId);
  // The body check comes before the device look-up; answers once the camera took the focus.
  void updateFocus(std::int64_t deviceId, const BodyReader& readJson);

 private:
  // The capability stays valid while `controller` is held.
  struct FocusController {
    std::shared_ptr<ptz::StatefulPTZController> controller;
    ptz::FocusStateCapability* focus;
  };
  // The device's camera control with the focus capability; any other is a bad request.
  FocusController requireFocusController(std::int64_t deviceId) const;
  // ConflictError while a panorama capture of the device runs.
  void rejectManualControlDuringPanorama(std::int64_t deviceId) const;

  panorama::PanoramaCaptureService& panorama_;
  runtime::ScheduledExecutor& timer_;
  core::Logger logger_{"tavo.rest.devices.ControllerResource"};
};

}  // namespace tavo::rest
