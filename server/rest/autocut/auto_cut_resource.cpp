/*
 * Serves the /autocut routes by turning requests into calls on the collaborators and their answers
 * into JSON. registerRoutes binds the paths to handlers that read the body or query, call the
 * matching method and wrap its result. Input faults found here leave as BadRequestError or
 * NotFoundError before a service is changed. Speaker lookups go from an audio line back to its
 * device, and the shot timeline converts the scheduler's nanosecond readings to epoch milliseconds
 * against one wall-clock reading.
 */
#include "rest/autocut/auto_cut_resource.h"

#include <chrono>

#include "autocut/service/auto_cut_state_records.h"
#include "components/autocut/audio_auto_cut_component.h"
#include "core/logging.h"
#include "live/gui_update.h"
#include "live/state_dto.h"
#include "rest/devices/device_dto.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using Json = nlohmann::ordered_json;

const core::Logger& log() {
  static const core::Logger logger("tavo.rest.autocut");
  return logger;
}

Json shotJson(autocut::ShotScheduler& scheduler, const autocut::ShotId& shot) {
  auto descriptor = scheduler.describeShot(shot);
  return {
      {"kind", std::string(toString(descriptor.shotId.kind))}, {"id", descriptor.shotId.id}, {"name", descriptor.name}};
}

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The summary of the device whose audio role feeds `line`, compared by identity; none when no device does.
std::optional<Json> ownerOf(const devices::DeviceManager& registry,
                            const detection::audio::multispeaker::AudioLinePtr& line) {
  // An audio role may have no line at the moment, so a null line would otherwise equal the first
  // such role and name a device that feeds nothing.
  if (!line) return std::nullopt;
  for (const auto& device : registry.getDevices()) {
    auto audio = device->getComponent<components::AudioAutoCutComponent>(devices::BaseKind::AUTO_CUT);
    if (audio && audio->audioLine() == line) return Json(DeviceSummaryDto::fromDevice(*device));
  }
  return std::nullopt;
}

// The configuration of a body; an empty body or JSON null is no configuration.
autocut::AutoCutConfig configOf(const http::Request& request) {
  const auto& body = request.body;
  // A body of nothing but blanks gets the same message as null instead of reaching the JSON
  // parser.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw BadRequestError("AutoCut configuration must not be null");
  }
  auto json = jsonBody(request);
  if (json.is_null()) throw BadRequestError("AutoCut configuration must not be null");
  // Only std::invalid_argument from the conversion becomes a bad request here; an exception of
  // another type passes through unchanged.
  try {
    return autocut::AutoCutConfig::fromJson(json);
  } catch (const std::invalid_argument& error) {
    throw BadRequestError(std::string("Invalid request body: ") + error.what());
  }
}

}  // namespace

void AutoCutResource::registerRoutes(RestApi& api) {
  // Each handler copies this shared_ptr, so the resource lives as long as a registered route does.
  // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the object.
  auto self = shared_from_this();
  api.get("/autocut", [self](const http::Request&) { return jsonResult(self->getAutoCutSettings()); });
  api.put("/autocut/config", [self](const http::Request& request) {
    self->setAutoCutConfig(configOf(request));
    return noContent();
  });
  api.put("/autocut/start", [self](const http::Request&) {
    self->start();
    return noContent();
  });
  api.put("/autocut/stop", [self](const http::Request&) {
    self->stop();
    return noContent();
  });
  api.get("/autocut/history", [self](const http::Request&) { return jsonResult(self->getHistory()); });
  api.get("/autocut/shots", [self](const http::Request&) { return jsonResult(self->getShots()); });
  api.get("/autocut/dominantSpeaker",
          [self](const http::Request&) { return optionalResult(self->getDominantSpeaker()); });
  api.get("/autocut/overrideDominantSpeaker",
          [self](const http::Request&) { return optionalResult(self->getOverrideDominantSpeaker()); });
  api.post("/autocut/overrideDominantSpeaker", [self](const http::Request& request) {
    // A request without parameters reads as no override and clears the pin; an absent id together
    // with override=true is refused as not positive.
    self->overrideDominantSpeaker(queryInt(request, "audioDeviceId"), queryBool(request, "override"));
    return noContent();
  });
}

Json AutoCutResource::getAutoCutSettings() {
  const bool running = c_.autoCut.isRunning();
  return {{"running", running}, {"config", c_.config.getConfig().toJson()}};
}

void AutoCutResource::setAutoCutConfig(const autocut::AutoCutConfig& config) {
  log().info("Setting AutoCut configuration: %s", config.toString());
  // The usage event follows the change, so a configuration that setConfig rejects by throwing is
  // not counted as an update.
  c_.config.setConfig(config);
  c_.analytics.captureEvent("autocut_config_update", config.toMap());
}

void AutoCutResource::start() {
  // Starting while cutting already runs throws, which the browser sees as status 409; the usage
  // event is then not captured.
  c_.autoCut.start();
  c_.analytics.captureEvent("autocut_start", nlohmann::json::object());
}

void AutoCutResource::stop() {
  log().info("Stopping AutoCut");
  c_.autoCut.stop();
  c_.analytics.captureEvent("autocut_stop", nlohmann::json::object());
}

Json AutoCutResource::getHistory() {
  Json history = Json::array();
  for (const auto& event : c_.autoCut.getReadonlyHistory()) {
    // Events are first converted to the record form that live::toJson takes. Without events the
    // answer is an empty array, not null.
    history.push_back(live::toJson(autocut::fromAutoCutEvent(*event)));
  }
  return history;
}

Json AutoCutResource::getShots() {
  // The observation comes before the clock reading, so the wall time stands for the moment of the
  // snapshot; the small gap between the two shifts the timestamps of the answer alike.
  auto observation = c_.shots.observeLiveShots();
  return timeline(c_.shots, observation, nowMillis());
}

std::int64_t AutoCutResource::toEpochMillis(const autocut::ShotScreenTimeSnapshot& snapshot, std::int64_t nanos,
                                            std::int64_t serverTimestamp) {
  // The age of the reading is taken off the server time: observed at 5'000'000'000, read at
  // 3'500'000'000 and served at 1'000'000 gives 1'000'000 - 1'500 = 998'500. A reading later than
  // the observation has a negative age, which is cut to 0, so no result lies after
  // serverTimestamp. Parts of a millisecond are dropped.
  return serverTimestamp - std::max<std::int64_t>(0, snapshot.observedAtNanos - nanos) / 1'000'000;
}

Json AutoCutResource::timeline(autocut::ShotScheduler& scheduler, const autocut::ShotObservation& observation,
                               std::int64_t serverTimestamp) {
  const auto& snapshot = observation.snapshot;
  Json live = Json::array();
  for (const auto& shot : snapshot.liveShotIds) live.push_back(shotJson(scheduler, shot));
  Json intervals = Json::array();
  for (const auto& interval : snapshot.intervals) {
    // An interval without endNanos gets null as its end, so a reader can tell it from one that is
    // over.
    intervals.push_back(
        {{"shot", shotJson(scheduler, interval.shotId)},
         {"startTimestamp", toEpochMillis(snapshot, interval.startNanos, serverTimestamp)},
         {"endTimestamp",
          interval.endNanos ? Json(toEpochMillis(snapshot, *interval.endNanos, serverTimestamp)) : Json(nullptr)}});
  }
  // The window is measured back from serverTimestamp: a windowNanos of 300'000'000'000 puts its
  // start 300'000 ms earlier.
  return {{"serverTimestamp", serverTimestamp},
          {"windowStartTimestamp", serverTimestamp - snapshot.windowNanos / 1'000'000},
          {"liveShots", std::move(live)},
          {"intervals", std::move(intervals)}};
}

std::optional<Json> AutoCutResource::getDominantSpeaker() {
  return ownerOf(c_.devices, c_.levels.getDominantLine());
}

std::optional<Json> AutoCutResource::getOverrideDominantSpeaker() {
  return ownerOf(c_.devices, c_.levels.getDominantLineOverride());
}

void AutoCutResource::overrideDominantSpeaker(std::int64_t audioDeviceId, bool override) {
  if (override) {
    // Each refusal throws before the level filter is touched, so a refused request leaves the
    // override as it was and sends no update. An id of 0 or less is a bad request, an unknown id
    // is not found, and a device without the audio role is a bad request again.
    if (audioDeviceId < 1) throw BadRequestError("audioDeviceId must be a positive number");
    auto device = c_.devices.getDevice(audioDeviceId);
    if (!device) throw NotFoundError("No device found with id " + std::to_string(audioDeviceId));
    auto audio = device->getComponent<components::AudioAutoCutComponent>(devices::BaseKind::AUTO_CUT);
    if (!audio) {
      throw BadRequestError("Device with id " + std::to_string(audioDeviceId) +
                            " is not configured with an Audio AutoCut component");
    }
    // A role without a line right now clears the override.
    c_.levels.setDominantLineOverride(audio->audioLine());
  } else {
    // The id is not looked at here, so clearing works with a missing or negative one.
    c_.levels.setDominantLineOverride(nullptr);
  }
  // Sent after setting and after clearing alike. The old value is not compared, so a request that
  // repeats the present state also sends an update.
  c_.guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::AUTO_CUT_SPEAKER_OVERRIDE_UPDATED));
}

}  // namespace tavo::rest
