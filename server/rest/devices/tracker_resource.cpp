#include "rest/devices/tracker_resource.h"

#include "db/faces/face_id_entity.h"
#include "devices/errors.h"
#include "rest/errors.h"
#include "rest/parameters.h"
#include "tracking/facerecognition/target_face_learning.h"
#include "tracking/person_tracker.h"
#include "tracking/tracker.h"

namespace tavo::rest {

http::Response TrackerResource::triggerLearnFace(std::int64_t deviceId) {
  auto device = requireDevice(deviceId);
  if (!requireVideoInput(*device)->isEnabled()) {
    throw BadRequestError("Please enable the video input first to learn a target face.");
  }
  auto component = requirePersonTracker(*device);
  if (!component->isEnabled()) throw BadRequestError("Please enable the person tracker first to learn a target face.");
  auto personTracker = component->getPersonTracker();
  logger_.info("Triggering learning of new face for device %s", device->toString().c_str());
  analytics_.captureEvent("trigger_learn_face");
  if (!personTracker) {
    logger_.warn("Learning failed/no person to learn: the component has no tracker");
    throw BadRequestError("No person to learn");
  }
  auto learned = tracking::learnNewTargetPerson(*personTracker, learning_);
  std::shared_ptr<db::FaceIdEntity> identity;
  try {
    identity = learned.get(learnTimeout_);
  } catch (const std::exception& error) {
    // One that finished just now is still taken; otherwise the learning stops and stores nothing.
    if (learned.cancel() || learned.hasError()) {
      logger_.warn(error, "Learning failed/no person to learn");
      throw BadRequestError("No person to learn");
    }
    identity = learned.get();
  }
  timer_.schedule(
      [&guiUpdates = guiUpdates_] { guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::PERSONS_UPDATED)); },
      std::chrono::milliseconds(100));
  return jsonResult(*identity);
}

void TrackerResource::learnBorderLimit(std::int64_t deviceId, geometry::Border border) {
  logger_.info("Learning detection limit for device %lld with border %s", static_cast<long long>(deviceId),
               toString(border).c_str());
  deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    requireTracker(*device)->learnDetectionLimit(border);
    deviceManager().persistDevice(*device);
  });
}

void TrackerResource::setTarget(std::int64_t deviceId, std::int32_t targetId) {
  logger_.info("Setting target person to %d", targetId);
  auto tracker = requireTracker(*requireDevice(deviceId))->getTracker();
  if (!tracker) throw devices::IllegalStateError("The tracker component has no tracker");
  tracker->setTargetById(targetId);
  analytics_.captureEvent("set_tracking_target");
}

void TrackerResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.post("/devices/{id}/tracker/learn",
           [self](const http::Request& request) { return self->triggerLearnFace(pathInt(request, "id")); });
  api.post("/devices/{id}/tracker/limit/{border}", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    self->learnBorderLimit(deviceId, pathEnum<geometry::Border>(request, "border", geometry::borderFromName));
    return noContent();
  });
  api.post("/devices/{id}/tracker/target/{targetId}", [self](const http::Request& request) {
    self->setTarget(pathInt(request, "id"), pathInt<std::int32_t>(request, "targetId"));
    return noContent();
  });
}

}  // namespace tavo::rest
