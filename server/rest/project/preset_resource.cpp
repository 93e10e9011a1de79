/*
 * Serves the preset endpoints of the active project: the route handlers parse path, query and
 * body, call the resource or one of its services, and turn the result into a response. Adding,
 * updating and deleting run in a transaction, and the GUI is told only after it has returned. A
 * capture gathers a camera's position, component settings, optional gain and one video frame into
 * a patch that is returned and not stored. Overwriting a preset sends such a capture through the
 * normal update and then plays the result. Playback finds its presets inside a read-only
 * transaction and leaves the devices to the preset service, whose feedback is passed back to the
 * client.
 */
#include "rest/project/preset_resource.h"

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <future>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <stdexcept>

#include "components/person_tracker_component_settings.h"
#include "core/base64.h"
#include "core/interruption.h"
#include "core/java_text.h"
#include "db/entity_json.h"
#include "db/json_text.h"
#include "devices/shaped_settings.h"
#include "director/auto_move_director_component_settings.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/horse_tracking_director_component_settings.h"
#include "director/lecture_director_component_settings.h"
#include "live/gui_update.h"
#include "ptz/move_speed.h"
#include "ptz/ptz_capabilities.h"
#include "rest/errors.h"
#include "rest/parameters.h"
#include "runtime/errors.h"

namespace tavo::rest {
namespace {

using live::GUIUpdate;
using live::GUIUpdateType;
using tavo::presets::PresetFeedback;

// Missing, empty and whitespace-only text all count as blank, since all_of is true on an empty
// range. The parameter is an unsigned char because isspace is undefined for negative values, which
// the bytes of non-ASCII text give where char is signed.
bool isBlank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
}

// An empty body and a JSON null both come back as no patch, which addPreset and updatePreset each
// refuse with their own message. The name is checked here, before a transaction is opened.
std::optional<PresetPatchDto> patchBody(const http::Request& request) {
  if (request.body.empty()) return std::nullopt;
  auto json = jsonBody(request);
  if (json.is_null()) return std::nullopt;
  auto patch = PresetPatchDto::fromJson(json);
  if (patch.name) requireStorableText(*patch.name, "name");
  return patch;
}

http::Response feedbackResult(const std::vector<PresetFeedback>& feedback) {
  return textResult(tavo::presets::toJson(feedback).dump(), "application/json");
}

// Keys without a value are dropped, not stored as empty text: role = "speaker" with room = null is
// stored as role = "speaker" alone.
db::PresetEntity::Metadata storedMetadata(const PresetPatchDto::Metadata& metadata) {
  db::PresetEntity::Metadata stored;
  for (const auto& [key, value] : metadata) {
    if (value) stored[key] = *value;
  }
  return stored;
}

// {key=value, ...} as log lines write maps.
std::string mapText(const std::map<std::string, std::string>& map) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) text += ", ";
    first = false;
    text += key + "=" + value;
  }
  return text + "}";
}

// The first frame `frames` hands out from now on; none when nothing comes within `wait` or the stream ends or
// fails first.
input::VideoFramePtr nextFrame(const runtime::Stream<input::VideoFramePtr>& frames, std::chrono::nanoseconds wait) {
  auto future = frames.first();
  try {
    return future.get(wait).value_or(nullptr);
  } catch (const std::exception&) {
    // A timeout and a failed stream both land here. The pending read is cancelled and the caller
    // sees the same null as for a stream that ended without a frame.
    future.cancel();
    return nullptr;
  }
}

// The component's settings as a preset patch with `enabled`, when they are the settings of `Kind`.
template <typename Record, devices::ComponentId Kind>
std::optional<records::ComponentSettingsPatch> patchOf(const devices::SettingsPtr& settings, bool enabled) {
  // The cast succeeds only when record type and component id both match, so a caller can try one
  // kind after another and at most one fits. A null settings pointer gives a null cast and
  // therefore no patch.
  if (const auto* typed = dynamic_cast<const devices::ShapedSettings<Record, Kind>*>(settings.get())) {
    return records::ComponentSettingsPatch(typed->record().toPatch(enabled));
  }
  return std::nullopt;
}

}  // namespace

// The collaborators are copied as a struct of references, apart from the launch mode, so the
// services behind them must outlive this resource.
PresetResource::PresetResource(Collaborators collaborators)
    : BaseDeviceResource(collaborators.devices), c_(collaborators) {}

// The resource must already be owned by a shared_ptr when this is called, because shared_from_this
// throws otherwise. Each handler that captures self holds a share, which keeps the resource alive
// as long as its routes are.
void PresetResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  const std::string base = "/projects/active/presets";
  api.post(base + "/add", [self](const http::Request& request) {
    self->addPreset(patchBody(request));
    return noContent();
  });
  api.put(base + "/{id}", [self](const http::Request& request) {
    auto id = pathInt(request, "id");
    auto preset = self->updatePreset(id, patchBody(request));
    return textResult(db::writeJsonText(db::toJson(preset), db::InvalidText::kReplace), "application/json");
  });
  api.del(base + "/{id}", [self](const http::Request& request) {
    self->deletePreset(pathInt(request, "id"));
    return noContent();
  });
  // Both wait for the camera's state and the next frame of its video input.
  api.post(
      base + "/capture/{device}",
      [self](const http::Request& request) {
        auto captured = self->capturePreset(pathInt(request, "device"), queryBool(request, "gain"));
        return textResult(captured.toJson().dump(), "application/json");
      },
      http::Blocking::Long);
  api.post(
      base + "/{id}/overwrite",
      [self](const http::Request& request) {
        self->overwritePreset(pathInt(request, "id"));
        return noContent();
      },
      http::Blocking::Long);
  api.post(base + "/quick-edit/protection/{device}", [self](const http::Request& request) {
    // The device is looked up first, so a lease is acquired only once there is a device to
    // protect.
    auto device = self->requireDevice(pathInt(request, "device"));
    auto lease = self->c_.quickEdit.acquire(device->getId());
    return jsonResult({{"leaseId", boost::uuids::to_string(lease)}});
  });
  api.del(base + "/quick-edit/protection/{leaseId}", [self](const http::Request& request) {
    auto text = pathText(request, "leaseId");
    auto lease = tavo::presets::parseLeaseId(text);
    if (!lease) throw BadRequestError("Invalid quick-edit protection lease");
    self->c_.quickEdit.release(*lease);
    return noContent();
  });
  api.post(base + "/{id}/play", [self](const http::Request& request) {
    // Without the parameter the speed is kNoSpeed, and it goes through the same check as a given
    // one. The error below dereferences the query value, which relies on isMoveSpeed accepting
    // kNoSpeed: a refusal then means that the parameter was present.
    auto speed = request.query("speed") ? queryDouble(request, "speed") : tavo::presets::PresetService::kNoSpeed;
    // No camera takes another speed: at 0 it never arrives, past 1 it refuses or goes at its fastest.
    if (!ptz::isMoveSpeed(speed)) {
      throw parameterError(ParameterSource::kQuery, "speed", *request.query("speed"),
                           "is not above 0 and at most 1 (or -1 for the camera's default)");
    }
    return feedbackResult(self->playPreset(pathInt(request, "id"), queryBool(request, "force"), speed));
  });
  api.post(base + "/reapply/{device}", [self](const http::Request& request) {
    return feedbackResult(self->playActivePreset(pathInt(request, "device"), queryBool(request, "force")));
  });
  api.post(base + "/playRandom", [self](const http::Request& request) {
    std::vector<std::int64_t> included;
    // Walks through the parameters instead of looking one up, so that every includedDeviceIds
    // entry adds its device. One value that is not an integer refuses the whole request before a
    // preset is chosen.
    for (const auto& [name, value] : request.queryParams) {
      if (name != "includedDeviceIds") continue;
      auto id = parseInteger<std::int64_t>(value);
      if (!id) throw parameterError(ParameterSource::kQuery, name, value, "is not an integer");
      included.push_back(*id);
    }
    int count = request.query("numberOfDevicesToMove") ? queryInt<int>(request, "numberOfDevicesToMove") : 1;
    return feedbackResult(self->playRandomPreset(queryText(request, "metadataRequired"),
                                                 queryText(request, "metadataExcluded"), included,
                                                 queryBool(request, "disallowPreview"), count));
  });
  api.get(base + "/active", [self](const http::Request&) {
    // Starts as an explicit object, because a default JSON value is null: without active presets
    // the answer is {}. Device ids become text, as JSON keys must be strings.
    auto json = nlohmann::ordered_json::object();
    for (const auto& [deviceId, activePreset] : *self->c_.presets.getActivePresets()) {
      json[std::to_string(deviceId)] = activePreset->toJson();
    }
    return textResult(json.dump(), "application/json");
  });
  api.get(base + "/gaincontrol",
          [self](const http::Request&) { return jsonResult(self->c_.presets.isGainControlEnabled()); });
  api.post(base + "/gaincontrol", [self](const http::Request& request) {
    bool enabled = queryBool(request, "enabled");
    self->c_.presets.setGainControl(enabled);
    self->logger_.info("Set gain control enabled to %s", enabled ? "true" : "false");
    return noContent();
  });
}

// --- Storage ---

void PresetResource::addPreset(const std::optional<PresetPatchDto>& patch) {
  // Past this check both the patch and its name hold a value, which the dereferences further down
  // rely on.
  if (!patch || isBlank(patch->name)) {
    logger_.error("Preset name is required");
    throw BadRequestError("Preset name is required");
  }
  c_.transactions.inTransaction([&] {
    auto project = c_.activeProject.getActiveProject(false, true);
    if (!project) {
      logger_.error("No active project");
      throw BadRequestError("No active project");
    }
    // Only presence is tested in these three checks: an empty command list or metadata map gets
    // past them, a field left out does not. An update differs, as it takes a missing field to mean
    // unchanged.
    if (!patch->previewBase64) throw BadRequestError("Preview image is required");
    if (!patch->commands) throw BadRequestError("Commands are required");
    if (!patch->metadata) throw BadRequestError("Metadata is required");
    // Runs before the entity is built, so a refused position never reaches the repository. Only
    // the command itself is judged, not the limits of the camera it names; those show when the
    // preset is played.
    preset_rules::checkCommandPositions(*patch->commands);
    logger_.info("Adding preset to active project: %s", *patch->name);
    db::PresetEntity preset(*patch->name);
    preset.setPreviewImage(preset_rules::checkAndFixPreviewImage(*patch->previewBase64));
    for (const auto& command : *patch->commands) preset.addCommand(command);
    preset.setMetadata(storedMetadata(*patch->metadata));
    preset.setProjectId(project->getId());
    c_.presetRepository.save(preset);

    auto settingsCount = std::count_if(patch->commands->begin(), patch->commands->end(), [](const auto& command) {
      return std::holds_alternative<db::ChangeComponentSettingsCommand>(command);
    });
    // The new preset is tied to the project by id and not added to the project object, hence the +
    // 1: with two presets in the project's list the event reports three.
    c_.analytics.captureEvent("preset_added", {{"preset_count", project->getPresets().size() + 1},
                                               {"metadata_count", patch->metadata->size()},
                                               {"command_count", patch->commands->size()},
                                               {"change_settings_count", settingsCount}});
  });
  // Pushed after the transaction has returned, so that a client reloading the project on this
  // update finds the new preset. An exception thrown inside the transaction skips it.
  c_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED));
}

// Loads, patches and saves within one transaction, so an unknown id or a refused patch throws
// before anything is saved. The patched entity is returned because the PUT route sends it back and
// overwritePreset plays it.
db::PresetEntity PresetResource::updatePreset(std::int64_t id, const std::optional<PresetPatchDto>& patch) {
  if (!patch) throw BadRequestError("Patch is required");
  auto preset = c_.transactions.inTransaction([&] {
    auto preset = requirePreset(id);
    applyPatch(preset, *patch);
    c_.presetRepository.save(preset);
    return preset;
  });
  c_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED));
  c_.analytics.captureEvent("preset_updated");
  return preset;
}

// A missing field keeps the stored value, and so does a blank name or preview. Commands and
// metadata count as given even when empty: a patch with the name " " and an empty metadata map
// keeps the name but hands setMetadata an empty map. The commands are checked before the first
// setter runs. If the preview is refused later, the entity may already carry the new name, so
// callers must save only after this has returned, as updatePreset does.
void PresetResource::applyPatch(db::PresetEntity& preset, const PresetPatchDto& patch) {
  if (patch.commands) preset_rules::checkCommandPositions(*patch.commands);
  if (!isBlank(patch.name)) {
    logger_.info("Renaming preset: %s -> %s", preset.getName(), *patch.name);
    preset.setName(*patch.name);
  }
  if (!isBlank(patch.previewBase64)) {
    logger_.info("Updating preview image for preset: %s", preset.getName());
    preset.setPreviewImage(preset_rules::checkAndFixPreviewImage(*patch.previewBase64));
  }
  if (patch.commands) {
    logger_.info("Updating commands for preset: %s", preset.getName());
    preset.setCommands(*patch.commands);
  }
  if (patch.metadata) {
    logger_.info("Updating metadata for preset: %s", preset.getName());
    preset.setMetadata(storedMetadata(*patch.metadata));
  }
}

void PresetResource::deletePreset(std::int64_t id) {
  c_.transactions.inTransaction([&] {
    // The result tells whether the active project had such a preset. The devices are told only
    // after a successful removal, still inside the transaction.
    if (!c_.activeProject.deletePresetInActiveProject(id)) throw NotFoundError("Preset not found");
    logger_.info("Deleting preset: %d", id);
    c_.devices.onPresetDeleted(id);
  });
  // The task runs after this method has returned, so it captures the GUI service itself and
  // neither this nor a local. Capturing the reference gui by reference binds to the service it
  // refers to, which has to live until the delay of 50 ms is over.
  auto& gui = c_.guiUpdates;
  c_.scheduler.schedule([&gui] { gui.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED)); },
                        kDeleteNotificationDelay);
}

void PresetResource::onStart() {
  if (c_.launchMode != LaunchMode::DEVELOPMENT) return;
  logger_.info("Checking and resizing preview images of presets to max size...");
  c_.transactions.inTransaction([&] {
    for (auto& preset : c_.presetRepository.listAll()) {
      const auto& stored = preset.getPreviewImage();
      cv::Mat picture;
      try {
        // OpenCV reports unusable data in two ways, by an exception or by an empty picture. The
        // empty handler below leaves the picture empty, so both end in the same check.
        // IMREAD_COLOR gives three channels, whatever the stored picture had.
        picture = cv::imdecode(stored, cv::IMREAD_COLOR);
      } catch (const cv::Exception&) {
      }
      if (picture.empty()) {
        // One unreadable preview must not stop the server's start.
        logger_.warn("Preview image of preset %s (%s) cannot be decoded; left as it is", preset.getName(),
                     core::textOf(preset.getId()));
        continue;
      }
      // There is no size comparison: each preview that decodes is encoded and saved again, even if
      // it was small enough.
      preset.setPreviewImage(preset_rules::encodePreview(picture));
      c_.presetRepository.save(preset);
    }
  });
}

// Searches the active project only, so an id that belongs to another project is answered as not
// found. It opens no transaction of its own; updatePreset, overwritePreset and playPreset call it
// inside theirs.
db::PresetEntity PresetResource::requirePreset(std::int64_t id) {
  auto preset = c_.activeProject.getPresetInActiveProject(id);
  if (!preset) throw NotFoundError("Preset not found");
  return std::move(*preset);
}

// --- Capture and overwrite ---

PresetPatchDto PresetResource::capturePreset(std::int64_t deviceId, bool gain) {
  // Device, video input and controller are required up front, so a device lacking one of them is
  // refused before any waiting starts. After that the waits can add up to 3 s for the state, 5 s
  // for the frame and 5 s for the gain, 13 s in all, which is why the routes that lead here are
  // registered as long blocking.
  auto device = requireDevice(deviceId);
  auto input = requireVideoInput(*device);
  auto controller = requirePTZController(*device);
  // A camera that is not there would give its last or default position as if it stood there; one known only by
  // its requests' answers is asked, and the fresh read below says whether it is there.
  if (!controller->capability<ptz::ConnectionByRequestCapability>()) refuseUnconnectedReading(*controller);
  auto settingsCommands = buildChangeSettingsCommands(*device);
  logger_.info("Capturing preset from device %d", deviceId);

  std::shared_ptr<ptz::PTZState> state;
  // The outcomes are kept apart by the order of the handlers. A timeout, a stream that ends empty
  // and a camera without a state leave the state null and meet the refusal below; other failures
  // are reported as failures of the camera.
  auto read = controller->awaitFreshSuccessfulPtzRead().first();
  try {
    state = read.get(kStateWait).value_or(nullptr);
  } catch (const runtime::TimeoutError&) {
    read.cancel();
  } catch (const std::logic_error&) {
    // The camera has no state at all.
  } catch (const core::InterruptedError&) {
    // Rethrown ahead of the general handler, so that an interrupted wait is not reported as a
    // camera failure.
    throw;
  } catch (const std::exception&) {
    throwCameraFailure(*controller, std::current_exception());  // the read did not reach the camera
  }
  if (!state) throw BadRequestError("PTZ state is missing, stale, or was not read successfully");
  // The third value is the horizontal field of view in radians, although the command's JSON and
  // the refusal call it zoom. A smaller number therefore means a closer view.
  const geometry::PTZPosition reading(state->getPanAngle(), state->getTiltAngle(), state->getHorizontalFOV());
  // A camera that reports a position it cannot be sent back to would give a preset that never applies.
  requirePossibleReading(reading, {"pan", "tilt", "zoom"});
  db::MoveCameraToPositionPresetCommand position{deviceId, reading.pan(), reading.tilt(), reading.fov()};

  std::optional<runtime::Future<std::optional<double>>> gainRead;
  // The gain is requested before the wait for the frame, so its answer can arrive in the meantime.
  // It is collected only when the commands are put together.
  if (gain) gainRead = controller->getGain().first();
  auto frame = nextFrame(input->getVideoStream(), kFrameWait);
  if (!frame) throw BadRequestError("No video frame received from device " + device->toString());
  auto jpeg = preset_rules::encodePreview(frame->frame());

  PresetPatchDto captured;
  // The name is empty and the metadata an empty map, so a captured patch has all the fields that
  // addPreset looks for but is still refused as unnamed. The client has to fill in a name first;
  // overwritePreset puts in the stored one.
  captured.name = "";
  captured.previewBase64 = core::encodeBase64(jpeg);
  captured.metadata = PresetPatchDto::Metadata{};
  // The commands are put in a fixed order: the move first, then the gain if it was asked for, then
  // the component settings read before the waits.
  captured.commands = std::vector<db::PresetCommand>{position};
  // A camera on automatic gain reports none, and the command then asks for automatic gain again.
  if (gainRead) captured.commands->push_back(db::SetCameraGainPresetCommand{deviceId, gainRead->get(kFrameWait)});
  for (auto& command : settingsCommands) captured.commands->push_back(std::move(command));
  return captured;
}

// Gives at most two commands, one for the person tracker and one for the director, each carrying
// the settings together with whether the component is enabled. A component that is not there, or
// whose settings fit none of the kinds tried, adds nothing and is no error.
std::vector<db::PresetCommand> PresetResource::buildChangeSettingsCommands(const devices::Device& device) const {
  std::vector<db::PresetCommand> commands;
  auto deviceId = device.getId();
  if (auto tracker = device.getComponent(devices::BaseKind::TRACKER);
      tracker && tracker->getId() == devices::ComponentId::PERSON_TRACKER) {
    auto settings = device.getComponentSettingsIfInstalled(devices::BaseKind::TRACKER, tracker->getId());
    if (auto patch = patchOf<components::PersonTrackerComponentSettings, devices::ComponentId::PERSON_TRACKER>(
            settings, tracker->isEnabled())) {
      commands.push_back(db::ChangeComponentSettingsCommand{deviceId, *patch});
    }
  }
  if (auto director = device.getComponent(devices::BaseKind::DIRECTOR)) {
    auto settings = device.getComponentSettingsIfInstalled(devices::BaseKind::DIRECTOR, director->getId());
    bool enabled = director->isEnabled();
    // The camera-synchronisation director has no settings patch; its device's capture leaves it out.
    using devices::ComponentId;
    auto patch = patchOf<director::HeadTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HEAD_TRACKING>(settings,
                                                                                                               enabled);
    // The kinds exclude each other, since the component id is part of the settings type. The order
    // of these attempts therefore doesn't affect the result.
    if (!patch) {
      patch = patchOf<director::LectureDirectorComponentSettings, ComponentId::DIRECTOR_LECTURE>(settings, enabled);
    }
    if (!patch) {
      patch = patchOf<director::HorseTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HORSE_TRACKING>(settings,
                                                                                                              enabled);
    }
    if (!patch) {
      patch = patchOf<director::AutoMoveDirectorComponentSettings, ComponentId::DIRECTOR_AUTO_MOVE>(settings, enabled);
    }
    if (patch) commands.push_back(db::ChangeComponentSettingsCommand{deviceId, *patch});
  }
  return commands;
}

void PresetResource::overwritePreset(std::int64_t id) {
  // This transaction covers only the loading, so none is held open while the capture waits for the
  // camera. updatePreset loads the preset again in its own transaction.
  auto preset = c_.transactions.inReadOnlyTransaction([&] { return requirePreset(id); });
  logger_.info("Overwriting preset: %s", preset.getName());
  std::vector<std::int64_t> deviceIds;
  bool hasGain = false;
  std::vector<db::PresetCommand> settingsCommands;
  for (const auto& command : preset.getCommands()) {
    if (const auto* move = std::get_if<db::MoveCameraToPositionPresetCommand>(&command)) {
      // Each device is listed once: two moves of device 4 give one entry and go on, moves of
      // devices 4 and 7 give two and are refused. A move without a device id adds none, so a
      // preset holding only such moves ends as not found.
      if (move->deviceId && std::find(deviceIds.begin(), deviceIds.end(), *move->deviceId) == deviceIds.end()) {
        deviceIds.push_back(*move->deviceId);
      }
    } else if (std::holds_alternative<db::SetCameraGainPresetCommand>(command)) {
      hasGain = true;
    } else {
      settingsCommands.push_back(command);
    }
  }
  if (deviceIds.empty()) throw NotFoundError("Device id to preset not found");
  if (deviceIds.size() > 1) {
    logger_.warn("Updating preset from multiple devices is not supported.");
    throw BadRequestError("Multiple devices found");
  }
  auto captured = capturePreset(deviceIds.front(), hasGain);
  for (auto& command : settingsCommands) captured.commands->push_back(std::move(command));
  // The tags stay: random play and automatic cutting select presets by them.
  auto patch = captured.withName(preset.getName());
  // A missing map makes applyPatch leave the stored metadata alone, whereas the capture's empty
  // map would replace it.
  patch.metadata.reset();
  // Going through updatePreset gives the new position the same check, and the GUI the same update,
  // as a PUT request would.
  auto updated = updatePreset(id, patch);
  c_.presets.execute(updated, tavo::presets::PresetService::kNoSpeed, false, false);
}

// --- Playback ---

std::vector<PresetFeedback> PresetResource::playPreset(std::int64_t id, bool force, double speed) {
  return c_.transactions.inReadOnlyTransaction([&] {
    auto preset = requirePreset(id);
    logger_.info("Playing preset: %s (force: %s)", preset.getName(), force ? "true" : "false");
    return c_.presets.execute(preset, speed, false, force);
  });
}

std::vector<PresetFeedback> PresetResource::playActivePreset(std::int64_t deviceId, bool force) {
  return c_.transactions.inReadOnlyTransaction([&] {
    logger_.info("Playing active preset for device %d", deviceId);
    // The table is held in a local, so that find, end and the entry used below all belong to the
    // same table.
    auto table = c_.presets.getActivePresets();
    auto found = table->find(deviceId);
    if (found == table->end()) {
      throw BadRequestError("There is no active preset for device " + std::to_string(deviceId) +
                            ". Play a preset first.");
    }
    // The table supplies only the id. The preset is read again from the project, so edits made
    // since it was last played take effect, and one deleted in the meantime is refused as a bad
    // request.
    auto preset = c_.activeProject.getPresetInActiveProject(found->second->getId());
    if (!preset) throw BadRequestError("Couldn't find active preset in database!");
    return c_.presets.execute(*preset, tavo::presets::PresetService::kNoSpeed, false, force);
  });
}

std::vector<PresetFeedback> PresetResource::playRandomPreset(const std::optional<std::string>& metadataRequired,
                                                             const std::optional<std::string>& metadataExcluded,
                                                             const std::vector<std::int64_t>& includedDeviceIds,
                                                             bool disallowPreview, int numberOfDevicesToMove) {
  // Both filters are parsed before the transaction starts, from text such as role=speaker. An
  // empty required filter is refused, while an empty excluded one is accepted.
  auto required = preset_rules::parseMetadataParamString(metadataRequired, "metadataRequired");
  auto excluded = preset_rules::parseMetadataParamString(metadataExcluded, "metadataExcluded");
  if (required.empty()) throw BadRequestError("metadataRequired is required");
  if (includedDeviceIds.empty()) throw BadRequestError("includedDeviceIds is required");
  logger_.info(
      "Playing random preset with required metadata %s and excluding metadata %s for includedDevices %s "
      "(disallowPreview=%s)",
      mapText(required), mapText(excluded), core::textOf(includedDeviceIds), disallowPreview ? "true" : "false");
  return c_.transactions.inReadOnlyTransaction([&] {
    auto matching = c_.activeProject.searchPresetsInActiveProject(required, excluded);
    if (matching.empty()) throw NotFoundError("No presets found with the given metadata");
    std::vector<db::PresetEntity> playable;
    // A preset stays in the draw if it refers to at least one included device and the service
    // allows it. Having no match and having no allowed match give different messages, so a client
    // can tell them apart.
    for (auto& preset : matching) {
      if (preset_rules::referencedIncludedDevices(preset, includedDeviceIds).empty()) continue;
      if (!c_.presets.checkIfPresetIsAllowed(preset, disallowPreview)) continue;
      playable.push_back(std::move(preset));
    }
    if (playable.empty()) throw NotFoundError("No allowed presets found with the given metadata");
    // The chosen entries are pointers into playable, which must not be changed or destroyed before
    // the loop below is done. The shared generator is used only inside this call, so it isn't held
    // while the presets are played.
    auto chosen = random_.with([&](std::mt19937_64& random) {
      return preset_rules::selectPresetsForDifferentDevices(playable, includedDeviceIds, numberOfDevicesToMove, random);
    });
    std::vector<PresetFeedback> feedback;
    for (const auto* preset : chosen) {
      logger_.info("Playing preset %s with metadata %s", preset->getName(), mapText(preset->getMetadata()));
      auto played = c_.presets.execute(*preset, tavo::presets::PresetService::kNoSpeed, false, false);
      // The feedback of all chosen presets is joined in playing order. A command that reports
      // failure does not keep the next preset from being played.
      feedback.insert(feedback.end(), played.begin(), played.end());
    }
    return feedback;
  });
}

}  // namespace tavo::rest
