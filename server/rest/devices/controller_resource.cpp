#include "rest/devices/controller_resource.h"

#include "core/interruption.h"
#include "devices/component_kinds.h"
#include "devices/controller_component.h"
#include "devices/director_component.h"
#include "geometry/impossible_position.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/ptz_capabilities.h"
#include "ptz/single_streams.h"
#include "rest/devices/focus_records.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

nlohmann::ordered_json requireBody(std::optional<nlohmann::ordered_json> body) {
  if (!body) throw BadRequestError("Request body must not be null");
  return std::move(*body);
}

// Waits for a camera completion; a failure or a wait past `limit` fails the request.
void awaitSend(const ptz::Completion& send, std::chrono::nanoseconds limit) {
  ptz::toFuture(send).get(limit);
}

// A move sent to a camera that is not there would answer as if it had gone out; the operator is told instead. A
// camera known only by its requests' answers is asked all the same: its answer is what brings it back.
void requireConnected(ptz::StatefulPTZController& controller) {
  if (controller.capability<ptz::ConnectionByRequestCapability>()) return;
  auto state = controller.getState();
  if (state && state->getConnectionState() == ptz::ConnectionState::DISCONNECTED) {
    throw ConflictError("Camera is not connected");
  }
}

// The members of a controller's home as its settings name them ("canonController.home.fov").
struct HomeNames {
  explicit HomeNames(const devices::Device& device) {
    const auto component = devices::controllerComponent(device);
    const std::string key(component ? devices::kKindFacts[static_cast<std::size_t>(component->getId())].key : "");
    pan = key + ".home.pan";
    tilt = key + ".home.tilt";
    fov = key + ".home.fov";
  }
  geometry::PositionAxisNames axes() const { return {pan, tilt, fov}; }
  std::string pan, tilt, fov;
};

// A home stored before homes were judged still loads; the camera is not sent there.
void requirePossibleHome(const devices::Device& device, const ptz::PTZController& controller) {
  const auto home = controller.getHomePosition();
  if (!home) return;
  if (auto fault = geometry::impossiblePosition(home->pan(), home->tilt(), home->fov(), HomeNames(device).axes())) {
    throw BadRequestError(*fault);
  }
}

}  // namespace

void ControllerResource::rejectManualControlDuringPanorama(std::int64_t deviceId) const {
  if (panorama_.isActive(deviceId)) throw ConflictError("Manual PTZ control is unavailable during panorama capture");
}

std::optional<PtzStateDto> ControllerResource::getControllerState(std::int64_t deviceId) {
  auto controller = requirePTZController(*requireDevice(deviceId));
  auto state = controller->getState();
  if (!state) return std::nullopt;
  return PtzStateDto::fromPtzState(*state, std::chrono::system_clock::now());
}

void ControllerResource::control(std::int64_t deviceId, const BodyReader& readJson) {
  rejectManualControlDuringPanorama(deviceId);
  auto device = requireDevice(deviceId);
  auto controller = requirePTZController(*device);
  auto command = readBody([&] { return PtzControlCommand::fromJson(requireBody(readJson())); });
  auto director = devices::directorComponent(*device);
  // Judged as a stored preset's position is: a camera would take an impossible one to some limit of its own.
  if (command.returnToHome.value_or(false)) {
    requirePossibleHome(*device, *controller);
  } else if (command.position) {
    const auto& position = *command.position;
    if (auto fault = geometry::impossiblePosition(position.pan(), position.tilt(), position.fov(),
                                                  {"position.pan", "position.tilt", "position.fov"})) {
      throw BadRequestError(*fault);
    }
  }

  bool moves = command.returnToHome.value_or(false) || command.position || command.panSpeed || command.tiltSpeed ||
               command.zoomSpeed;
  if (moves) requireConnected(*controller);

  runtime::Future<void> move;
  try {
    if (command.returnToHome.value_or(false)) {
      move = controller->returnToDefaultPosition();
    } else if (command.position) {
      move = controller->moveToPosition(command.position->pan(), command.position->tilt(), command.position->fov(), -1);
    } else {
      if (!command.panSpeed && !command.tiltSpeed && !command.zoomSpeed) return;
      if (director) director->pauseForAction(ptz::completeAfter(timer_, kSpeedPause));
      controller->setMovement(command.panSpeed.value_or(0.0f), command.tiltSpeed.value_or(0.0f),
                              command.zoomSpeed.value_or(0.0f));
      return;
    }
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const core::InterruptedError&) {
    throw;
  } catch (const std::exception&) {
    throwCameraFailure(*controller, std::current_exception());  // a camera whose requests throw their failure
  }
  // A move the camera never got is no move made: the operator is told why, and the director is not paused.
  if (auto refusal = ptz::MoveNotSentError::of(move)) {
    if (refusal->reason() == ptz::MoveNotSentError::Reason::kNotSupported) throw BadRequestError(refusal->what());
    throw ConflictError(refusal->what());
  }
  if (move.hasError()) throwCameraFailure(*controller, move.error());
  if (director) director->pauseForAction(ptz::completedWithin(move, timer_, kMovePause));
  // A failed or overlong move still answers 204: the operator sees where the camera went.
  move.waitFor(kMoveWait);
}

void ControllerResource::controlDirectlyVisca(std::int64_t deviceId, const BodyReader& readJson) {
  rejectManualControlDuringPanorama(deviceId);
  auto command = readBody([&] { return DirectViscaControlCommand::fromJson(requireBody(readJson())); });
  if (!command.pan && !command.tilt && !command.zoom) {
    throw BadRequestError("At least one of pan, tilt, zoom must be set");
  }
  if (command.pan.has_value() != command.tilt.has_value()) {
    throw BadRequestError("pan and tilt must either both be set or both be null");
  }
  auto controller = requirePTZController(*requireDevice(deviceId));
  auto* visca = controller->capability<ptz::ViscaPositionCapability>();
  if (!visca) refuse("Not a VISCA PTZ controller");
  requireConnected(*controller);

  ptz::ViscaPositionRequest position{.pan = command.pan,
                                     .tilt = command.tilt,
                                     .zoom = command.zoom,
                                     .panSpeed = kDirectPanSpeed,
                                     .tiltSpeed = kDirectTiltSpeed};
  // Both commands are built before anything is sent, so a value out of the command's range sends nothing.
  std::vector<ptz::ViscaPositionCapability::Send> sends;
  try {
    sends = visca->viscaPositionSends(position);
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(error.what());
  }
  for (const auto& send : sends) awaitSend(send(), kMoveWait);
}

std::string ControllerResource::controlDirectly(std::int64_t deviceId, const std::string& endpoint,
                                                const std::string& rawCommand) {
  rejectManualControlDuringPanorama(deviceId);
  if (endpoint.empty() || rawCommand.empty()) throw BadRequestError("Invalid parameters");
  auto controller = requirePTZController(*requireDevice(deviceId));
  auto* raw = controller->capability<ptz::RawCommandCapability>();
  if (!raw) refuse("Not a Panasonic PTZ controller");
  // The camera client bounds the request itself; the wait only guards against a reply that never settles.
  return raw->sendRawCommand(rawCommand, endpoint).first().get(kMoveWait).value_or("");
}

DeviceDto ControllerResource::saveCurrentPositionAsHomePosition(std::int64_t deviceId) {
  logger_.info("Saving current position as home position for device %lld", static_cast<long long>(deviceId));
  return deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    auto component = requireController(*device);
    // The home is the camera's reading: a camera that is not there, or reads nonsense, gives none.
    requirePossibleReading(requireConnectedReading(*requirePTZController(*device)), HomeNames(*device).axes());
    component->updateHomePosition();
    deviceManager().persistDevice(*device);
    return DeviceDto::fromDevice(*device);
  });
}

ControllerResource::FocusController ControllerResource::requireFocusController(std::int64_t deviceId) const {
  auto device = requireDevice(deviceId);
  auto controller = requirePTZController(*device);
  auto* focus = controller->capability<ptz::FocusStateCapability>();
  if (!focus) throw BadRequestError("PTZ controller does not support focus state control");
  return {std::move(controller), focus};
}

nlohmann::ordered_json ControllerResource::getFocus(std::int64_t deviceId) {
  auto controller = requireFocusController(deviceId);
  auto focus = controller.focus->getFocus().first().get(kFocusWait);
  return toJson(fromFocus(focus ? focus->get() : nullptr));
}

void ControllerResource::updateFocus(std::int64_t deviceId, const BodyReader& readJson) {
  auto body = readJson();
  if (!body || body->is_null()) throw BadRequestError("Focus state is required");
  FocusDto dto;
  try {
    dto = focusDtoFromJson(*body);
  } catch (const std::invalid_argument& e) {
    throw BadRequestError(e.what());
  }
  auto controller = requireFocusController(deviceId);
  controller.focus->applyFocusState(dto).get(kFocusWait);
}

void ControllerResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/{id}/controller", [self](const http::Request& request) {
    auto state = self->getControllerState(pathInt(request, "id"));
    return state ? jsonAnswer(*state) : noContent();
  });
  // These wait for the camera's answer, up to their time-outs.
  using http::Blocking;
  api.post(
      "/devices/{id}/controller/control",
      [self](const http::Request& request) {
        auto deviceId = pathInt(request, "id");
        self->control(deviceId, [&request] { return optionalJsonBody(request); });
        return noContent();
      },
      Blocking::Long);
  api.post(
      "/devices/{id}/controller/control/direct/visca",
      [self](const http::Request& request) {
        auto deviceId = pathInt(request, "id");
        self->controlDirectlyVisca(deviceId, [&request] { return optionalJsonBody(request); });
        return noContent();
      },
      Blocking::Long);
  api.post(
      "/devices/{id}/controller/control/direct/{endpoint}/{rawCommand}",
      [self](const http::Request& request) {
        auto deviceId = pathInt(request, "id");
        auto endpoint = pathText(request, "endpoint");
        if (endpoint != "PTZ" && endpoint != "CAM") {
          throw parameterError(ParameterSource::kPath, "endpoint", endpoint, "is neither PTZ nor CAM");
        }
        return textResult(self->controlDirectly(deviceId, endpoint, pathText(request, "rawCommand")));
      },
      Blocking::Long);
  api.get(
      "/devices/{id}/controller/focus",
      [self](const http::Request& request) { return jsonAnswer(self->getFocus(pathInt(request, "id"))); },
      Blocking::Long);
  api.put(
      "/devices/{id}/controller/focus",
      [self](const http::Request& request) {
        auto deviceId = pathInt(request, "id");
        self->updateFocus(deviceId, [&request] { return optionalJsonBody(request); });
        return noContent();
      },
      Blocking::Long);
  api.put("/devices/{id}/controller/home", [self](const http::Request& request) {
    return jsonAnswer(self->saveCurrentPositionAsHomePosition(pathInt(request, "id")));
  });
}

}  // namespace tavo::rest
