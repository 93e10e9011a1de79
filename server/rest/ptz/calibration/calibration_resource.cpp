/*
 * Offers the calibration service over REST: listing jobs, starting a real or a dummy one, stopping
 * one, and reading one with its curve. The handlers turn query and path parameters into typed
 * values, refuse bad ones with a BadRequestError, and leave the work to the service. Jobs are
 * addressed by index, and an index without a job is answered with 404. Job records become JSON
 * through the two DTO functions, in which missing values are written as null.
 */
#include "rest/ptz/calibration/calibration_resource.h"

#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using Json = nlohmann::ordered_json;
using calibration::CalibrationJobInfo;

// A default-made Json is null, so a missing value keeps its key in the answer, as "zoom": null for
// example, and clients see the same set of keys for every job.
template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

Json instantOrNull(const std::optional<calibration::Instant>& instant) {
  return instant ? Json(calibration::formatInstant(*instant)) : Json();
}

// A missing text counts the same as one of which trimming leaves nothing, so a parameter sent
// empty is treated as not sent.
bool isBlank(const std::optional<std::string>& text) {
  return !text || calibration::trimmed(*text).empty();
}

http::Response outOfBounds() {
  return http::Response::text(404, "Calibrator index out of bounds");
}

}  // namespace

// The JSON type is the ordered one, so the keys are sent in the order of these assignments; moving
// a line changes the answer.
Json calibrationDto(const CalibrationJobInfo& job) {
  Json dto;
  dto["ip"] = job.settings.ip;
  dto["dimension"] = calibration::toString(job.settings.dimension);
  dto["progress"] = job.progress;
  dto["status"] = calibration::toString(job.status);
  dto["vendor"] = orNull(job.settings.vendor);
  dto["zoom"] = orNull(job.settings.zoom);
  dto["speedMode"] = orNull(job.settings.speedMode);
  dto["ndiSourceNameSubstring"] = orNull(job.settings.ndiSourceNameSubstring);
  dto["createdAt"] = calibration::formatInstant(job.createdAt);
  dto["startedAt"] = instantOrNull(job.startedAt);
  dto["completedAt"] = instantOrNull(job.completedAt);
  dto["estimatedTimeRemainingMillis"] = orNull(job.estimatedTimeRemainingMillis);
  dto["sourceFile"] = orNull(job.sourceFile);
  dto["failure"] = orNull(job.failure);
  dto["curveDropped"] = job.curveDropped;
  return dto;
}

// Used for a single job only. The list answers with the plain record, which keeps the curves out
// of it.
Json calibrationWithCurveDto(const CalibrationJobInfo& job, const ptz::SpeedCurves& curve) {
  auto dto = calibrationDto(job);
  dto["curve"] = calibration::curveToJson(curve);
  return dto;
}

void CalibrationResource::registerRoutes(RestApi& api) {
  // Each handler holds this shared pointer, so the resource lives as long as its routes do. It
  // must already be owned by a shared_ptr when this is called; otherwise shared_from_this()
  // throws.
  auto self = shared_from_this();
  api.get("/ptz/calibration", [self](const http::Request&) {
    Json list = Json::array();
    for (const auto& job : self->service_.getCalibrationJobs()) list.push_back(calibrationDto(job));
    return jsonAnswer(list);
  });
  api.post("/ptz/calibration/start",
           [self](const http::Request& request) { return jsonAnswer(self->startCalibration(request)); });
  api.post("/ptz/calibration/start/dummy", [self](const http::Request& request) {
    auto dimension = queryEnum<calibration::PTZDimension>(request, "dimension", calibration::dimensionFromName);
    if (!dimension) throw BadRequestError("dimension is required");
    return jsonAnswer(self->service_.startDummyCalibration(*dimension, queryBool(request, "instant")));
  });
  api.post("/ptz/calibration/stop", [self](const http::Request& request) {
    try {
      self->service_.stopCalibration(queryInt<int>(request, "index"));
    } catch (const std::out_of_range&) {
      return outOfBounds();
    }
    return noContent();
  });
  // No clash with the fixed paths above: start and stop are POST routes, while this one takes GET.
  api.get("/ptz/calibration/{index}", [self](const http::Request& request) {
    auto index = pathInt<int>(request, "index");
    auto job = self->service_.getCalibrationJob(index);
    // Has to come before getCurve(), so that a curve is only asked for where a job was found.
    if (!job) return outOfBounds();
    return jsonAnswer(calibrationWithCurveDto(*job, self->service_.getCurve(index)));
  });
}

// The checks run one after another and the first that fails decides the message, so a request
// without a vendor and an ip is told about the vendor. The service is called only when all have
// passed, so a refused request starts nothing.
int CalibrationResource::startCalibration(const http::Request& request) {
  auto speedMode = queryInt<std::int32_t>(request, "speedMode");
  // Accepts 0, 1 and 2; -1 and 3 are refused.
  if (speedMode < 0 || speedMode > 2) throw BadRequestError("Invalid speedMode, must be between 0 and 2.");
  // The value looked up is itself a pointer, owned by the service's vendor list, hence the double
  // step (*vendor)-> below. An unknown name gives nullopt rather than a null pointer, so a vendor
  // that is present can be dereferenced.
  auto vendor = queryEnum<const calibration::CalibrationVendor*>(
      request, "vendor", [this](std::string_view name) -> std::optional<const calibration::CalibrationVendor*> {
        if (const auto* found = service_.vendors().find(name)) return found;
        return std::nullopt;
      });
  if (!vendor) throw BadRequestError("vendor is required");
  auto ip = queryText(request, "ip");
  if (!ip) throw BadRequestError("ip is required");
  auto dimension = queryEnum<calibration::PTZDimension>(request, "dimension", calibration::dimensionFromName);
  if (!dimension) throw BadRequestError("dimension is required");
  auto ndi = queryText(request, "ndiSourceNameSubstring");
  const auto& name = (*vendor)->name;
  // The NDI text and the vendor must agree both ways: a vendor that needs a source is refused
  // without the text, and one that does not is refused with it. Blank text counts as absent in
  // both checks.
  if ((*vendor)->needsNdiSource && isBlank(ndi)) {
    throw BadRequestError("ndiSourceNameSubstring is required for " + name + " vendor.");
  }
  if (!(*vendor)->needsNdiSource && !isBlank(ndi)) {
    throw BadRequestError("ndiSourceNameSubstring is supported only for VISCA_NDI vendor.");
  }
  // The zoom is still parsed here, among the arguments, and so before the service is entered. The
  // number returned becomes the JSON answer of the start route.
  return service_.startCalibration(name, {.ip = *ip,
                                          .dimension = *dimension,
                                          .zoom = queryInt<std::int32_t>(request, "zoom"),
                                          .speedMode = speedMode,
                                          .ndiSourceNameSubstring = ndi});
}

}  // namespace tavo::rest
