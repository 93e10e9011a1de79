/*
 * Turns panorama requests over HTTP into calls on the panorama job service, and its snapshots back
 * into JSON. A route handler reads the device id and body; the resource method behind it checks
 * the device and the active project before it touches jobs or images. Failures leave as
 * exceptions: bad input as BadRequestError, a missing image as NotFoundError, a running capture as
 * ConflictError. Jobs are addressed by project and device together, so switching the project
 * changes what the same URL shows.
 */
#include "rest/devices/panorama_resource.h"

#include <cmath>
#include <limits>

#include "devices/errors.h"
#include "geometry/impossible_position.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

// Must equal the value activeProjectId_ answers without a project. As the smallest 64-bit number
// it leaves 0 and -1 free to count as ids.
constexpr std::int64_t kNoActiveProject = std::numeric_limits<std::int64_t>::min();
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A missing key and a null both give nullopt, while a wrong type or an unknown name throws. So an
// empty result tells the caller that nothing was given, not that the name was bad.
template <typename Enum>
std::optional<Enum> enumMember(const nlohmann::ordered_json& json, const char* key,
                               std::optional<Enum> (*byName)(std::string_view)) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw BadRequestError(std::string(key) + " must be a text");
  auto value = byName(found->get<std::string>());
  if (!value) throw BadRequestError(std::string(key) + " names no constant: " + found->get<std::string>());
  return value;
}

std::optional<double> numberMember(const nlohmann::ordered_json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_number()) throw BadRequestError(std::string(key) + " must be a number");
  return found->get<double>();
}

nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

PanoramaStartRequest PanoramaStartRequest::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw BadRequestError("Invalid request body: a panorama start is an object");
  PanoramaStartRequest request;
  request.coverage = enumMember<panorama::PanoramaCoverage>(json, "coverage", panorama::coverageByName);
  request.fov = enumMember<panorama::PanoramaFov>(json, "fov", panorama::fovByName);
  request.centerPan = numberMember(json, "centerPan").value_or(0.0);
  request.centerTilt = numberMember(json, "centerTilt").value_or(0.0);
  request.overlap = numberMember(json, "overlap").value_or(0.3);
  if (auto stitching = json.find("stitchingEnabled"); stitching != json.end() && !stitching->is_null()) {
    if (!stitching->is_boolean()) throw BadRequestError("stitchingEnabled must be true or false");
    request.stitchingEnabled = stitching->get<bool>();
  }
  // Ahead of the full-turn check, so that infinity and NaN get this message and the check below
  // sees finite degrees.
  if (!std::isfinite(request.centerPan) || !std::isfinite(request.centerTilt)) {
    throw BadRequestError("centerPan and centerTilt must be finite");
  }
  // Judged as every position a camera is sent to is: beyond a full turn no camera can point.
  for (const auto& [name, degrees] :
       {std::pair{"centerPan", request.centerPan}, std::pair{"centerTilt", request.centerTilt}}) {
    // The fault text itself is the answer, pan before tilt: a centerPan of 360 passes, 370 is
    // refused as beyond a full turn.
    if (auto fault = geometry::impossibleAngleInDegrees(degrees, name)) throw BadRequestError(*fault);
  }
  // Written as a negated range because comparisons with NaN are false: NaN ends up refused, where
  // overlap < 0 || overlap > 0.9 would let it through.
  if (!(request.overlap >= 0.0 && request.overlap <= 0.9)) {
    throw BadRequestError("overlap must be finite and between 0 and 0.9");
  }
  return request;
}

double PanoramaStartRequest::centerPanRadians() const {
  return centerPan * kRadiansPerDegree;
}

double PanoramaStartRequest::centerTiltRadians() const {
  return centerTilt * kRadiansPerDegree;
}

// ordered_json keeps keys in the order they are set, so the order of these lines is the order
// clients see. endedAt and failureMessage are null rather than left out while they have no value.
nlohmann::ordered_json panoramaJobJson(const panorama::PanoramaJobSnapshot& snapshot) {
  nlohmann::ordered_json json;
  json["id"] = snapshot.id;
  json["coverage"] = panorama::coverageName(snapshot.coverage);
  json["fov"] = panorama::fovName(snapshot.fov);
  json["phase"] = panorama::jobPhaseName(snapshot.phase);
  json["capturedFrames"] = snapshot.capturedFrames;
  json["totalFrames"] = snapshot.totalFrames;
  json["percentage"] = snapshot.percentage;
  json["progressMessage"] = snapshot.progressMessage;
  json["startedAt"] = panorama::instantText(snapshot.startedAt);
  json["endedAt"] = snapshot.endedAt ? nlohmann::ordered_json(panorama::instantText(*snapshot.endedAt))
                                     : nlohmann::ordered_json(nullptr);
  json["coverageClipped"] = snapshot.coverageClipped;
  json["failureMessage"] = optionalText(snapshot.failureMessage);
  return json;
}

nlohmann::ordered_json panoramaImageJson(const panorama::PanoramaImageMetadata& image) {
  nlohmann::ordered_json json;
  json["filename"] = image.filename;
  json["capturedAt"] = panorama::instantText(image.capturedAt);
  json["sizeBytes"] = image.sizeBytes;
  return json;
}

PanoramaResource::PanoramaResource(devices::DeviceManager& deviceManager, panorama::PanoramaJobService& panorama,
                                   std::function<std::int64_t()> activeProjectId)
    : BaseDeviceResource(deviceManager), panorama_(panorama), activeProjectId_(std::move(activeProjectId)) {}

// Asks anew at each call, so a project switched between two requests counts from the next one.
std::int64_t PanoramaResource::requireActiveProjectId() const {
  auto id = activeProjectId_();
  if (id == kNoActiveProject) throw BadRequestError("No active project");
  return id;
}

// Order decides which refusal a client sees: body, then device, eligibility, project, and the
// service's own checks last. The capture goes on after this returns; the answer is a snapshot of
// the job as it stands.
nlohmann::ordered_json PanoramaResource::start(std::int64_t deviceId, const std::optional<nlohmann::ordered_json>& body) {
  auto request = body ? PanoramaStartRequest::fromJson(*body) : PanoramaStartRequest{};
  if (!request.coverage || !request.fov) throw BadRequestError("coverage and fov are required");
  auto device = requireDevice(deviceId);
  if (auto reason = panorama_.ineligibilityReason(*device)) throw BadRequestError(*reason);
  auto projectId = requireActiveProjectId();
  std::shared_ptr<panorama::PanoramaJob> job;
  // An IllegalStateError, such as a capture already active for the device, becomes a conflict;
  // arguments the service refuses become a bad request.
  try {
    job = panorama_.startJob(projectId, *device, request.coverage, request.fov, request.stitchingEnabled,
                             request.centerPanRadians(), request.centerTiltRadians(), request.overlap);
  } catch (const devices::IllegalStateError& error) {
    throw ConflictError(error.what());
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(error.what());
  }
  return panoramaJobJson(job->snapshot());
}

// An ineligible device is no error here: the reason goes into the answer, next to the job and
// image that may still exist from before.
nlohmann::ordered_json PanoramaResource::status(std::int64_t deviceId) {
  auto device = requireDevice(deviceId);
  auto projectId = requireActiveProjectId();
  auto job = panorama_.currentJob(projectId, deviceId);
  std::optional<panorama::PanoramaImageMetadata> image;
  try {
    image = panorama_.latestImage(projectId, deviceId);
  } catch (const panorama::PanoramaStorageError& error) {
    throw std::runtime_error(std::string("Could not inspect panorama storage: ") + error.what());
  }
  auto reason = panorama_.ineligibilityReason(*device);
  nlohmann::ordered_json json;
  json["eligible"] = !reason.has_value();
  json["ineligibilityReason"] = optionalText(reason);
  json["currentJob"] = job ? panoramaJobJson(*job) : nlohmann::ordered_json(nullptr);
  json["latestImage"] = image ? panoramaImageJson(*image) : nlohmann::ordered_json(nullptr);
  return json;
}

void PanoramaResource::cancel(std::int64_t deviceId) {
  // Called for its throw on an unknown device; the device itself is not needed.
  requireDevice(deviceId);
  panorama_.cancel(requireActiveProjectId(), deviceId);
}

panorama::JpegBytes PanoramaResource::latest(std::int64_t deviceId) {
  requireDevice(deviceId);
  auto projectId = requireActiveProjectId();
  try {
    auto image = panorama_.latestImage(projectId, deviceId);
    // Passes the catch below untouched, since that takes PanoramaStorageError alone.
    if (!image) throw NotFoundError("No panorama exists for this project and device");
    return panorama_.readImage(*image, projectId, deviceId);
  } catch (const panorama::PanoramaStorageError& error) {
    throw std::runtime_error(std::string("Could not read panorama image: ") + error.what());
  }
}

void PanoramaResource::registerRoutes(RestApi& api) {
  // Each handler holds a shared pointer to the resource, so it lives as long as the routes do.
  // shared_from_this throws bad_weak_ptr unless a shared_ptr already owns the object.
  auto self = shared_from_this();
  api.post("/devices/{id}/panorama", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    auto answer = jsonAnswer(self->start(deviceId, optionalJsonBody(request)));
    // 202 and not 200: the job has been accepted and may still be running.
    answer.status = 202;
    return answer;
  });
  api.get("/devices/{id}/panorama", [self](const http::Request& request) {
    return jsonAnswer(self->status(pathInt(request, "id")));
  });
  api.del("/devices/{id}/panorama", [self](const http::Request& request) {
    self->cancel(pathInt(request, "id"));
    return noContent();
  });
  api.get("/devices/{id}/panorama/latest", [self](const http::Request& request) {
    auto jpeg = self->latest(pathInt(request, "id"));
    auto answer = http::Response::text(200, std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    answer.headers.emplace_back("Cache-Control", "no-cache, no-transform, no-store");
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
  });
}

}  // namespace tavo::rest
