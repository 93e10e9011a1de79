/*
 * Each POST route under a device's director ends in one method here, which finds the device, asks
 * its director for the role the action needs and makes one call on that role. An unsuitable
 * director is refused by exception, so a handler that returns has passed its checks. Some methods
 * also report a usage event, and whether that happens before or after the call decides if a failed
 * action is counted.
 */
#include "rest/devices/director_resource.h"

#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {

// The returned pointer shares ownership, so the director stays alive for the caller after the
// temporary device pointer is gone. The enabled state is read once, at this point.
std::shared_ptr<devices::TrackingDirectorComponent> DirectorResource::requireEnabledTrackingDirector(
    std::int64_t deviceId) const {
  auto director = requireDirector<devices::TrackingDirectorComponent>(*requireDevice(deviceId));
  if (!director->isEnabled()) throw BadRequestError("Director is not enabled");
  return director;
}

void DirectorResource::exitAdaptiveShotSizeMode(std::int64_t deviceId) {
  logger_.info("Request to exit adaptive shot size mode for device %lld", static_cast<long long>(deviceId));
  auto director = requireEnabledTrackingDirector(deviceId);
  // The enabled check has already run, so a disabled director is refused for that reason whatever
  // its type.
  auto lecture = std::dynamic_pointer_cast<devices::LectureDirectorRole>(director);
  if (!lecture) throw BadRequestError("Director is not a lecture director");
  lecture->exitAdaptiveShotSize();
}

void DirectorResource::exitSteadyMode(std::int64_t deviceId) {
  logger_.info("Request to exit steady mode for device %lld", static_cast<long long>(deviceId));
  auto director = requireEnabledTrackingDirector(deviceId);
  // Reported before the call, so an exit that throws is still counted, while a refused director is
  // not.
  analytics_.captureEvent("exited_steady_mode_manually");
  director->exitSteadyMode();
}

void DirectorResource::triggerAutoMove(std::int64_t deviceId) {
  logger_.info("Triggering random auto move for device %lld", static_cast<long long>(deviceId));
  // This asks only for the auto move role and makes no enabled check of its own. The event follows
  // the call, so a move that throws is not counted.
  requireDirector<devices::AutoMoveDirectorRole>(*requireDevice(deviceId))->triggerRandomAutoMove();
  analytics_.captureEvent("triggered_auto_move");
}

void DirectorResource::stopAutoMove(std::int64_t deviceId) {
  logger_.info("Stopping auto move for device %lld", static_cast<long long>(deviceId));
  requireDirector<devices::AutoMoveDirectorRole>(*requireDevice(deviceId))->stopAutoMove();
  analytics_.captureEvent("stopped_auto_move");
}

devices::PresetMoveResponse DirectorResource::triggerPresetMove(std::int64_t deviceId) {
  logger_.info("Triggering preset move for device %lld", static_cast<long long>(deviceId));
  auto director = requireDirector<devices::AutoMoveDirectorRole>(*requireDevice(deviceId));
  // Read after the role check, so a device without an auto move director fails before the preset
  // source is asked.
  auto presets = presets_();
  // Sent whatever the move comes to.
  analytics_.captureEvent("triggered_preset_move");
  return director->triggerPresetMove(presets);
}

void DirectorResource::learnBorderLimit(std::int64_t deviceId, geometry::Border border) {
  logger_.info("Learning border limit for device %lld with border %s", static_cast<long long>(deviceId),
               toString(border).c_str());
  // Lookup, learning and storing share one locked section, so no other holder of this lock can
  // change the device between learning and storing. The usage event is left until the lock is done
  // with.
  deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    requireDirector<devices::TrackingDirectorComponent>(*device)->learnBorderLimit(border);
    deviceManager().persistDevice(*device);
  });
  analytics_.captureEvent("learned_border_limit");
}

void DirectorResource::registerRoutes(RestApi& api) {
  // Every handler holds this pointer, which keeps the resource alive as long as its routes. The
  // object must already be owned by a shared_ptr, or shared_from_this throws.
  auto self = shared_from_this();
  // Serves operations that take just the id and return nothing: a POST to /devices/7/director/stop
  // runs stopAutoMove(7) and answers without content. The handler copies self and the method
  // pointer because it outlives this function; api is used only while registering.
  const auto command = [&api, self](const char* path, void (DirectorResource::*operation)(std::int64_t)) {
    api.post(path, [self, operation](const http::Request& request) {
      ((*self).*operation)(pathInt(request, "id"));
      return noContent();
    });
  };
  command("/devices/{id}/director/adaptiveShotSize/exit", &DirectorResource::exitAdaptiveShotSizeMode);
  command("/devices/{id}/director/automove", &DirectorResource::triggerAutoMove);
  command("/devices/{id}/director/steady/exit", &DirectorResource::exitSteadyMode);
  command("/devices/{id}/director/stop", &DirectorResource::stopAutoMove);
  api.post("/devices/{id}/director/presetmove", [self](const http::Request& request) {
    return jsonAnswer(toString(self->triggerPresetMove(pathInt(request, "id"))));
  });
  api.post("/devices/{id}/director/limit/{border}", [self](const http::Request& request) {
    // Read in its own statement so the id is parsed before the border; as two arguments of one
    // call, their order would be unspecified.
    auto deviceId = pathInt(request, "id");
    self->learnBorderLimit(deviceId, pathEnum<geometry::Border>(request, "border", geometry::borderFromName));
    return noContent();
  });
}

}  // namespace tavo::rest
