/*
 * Serves the device routes: listing, adding, updating and removing devices, and installing,
 * deleting, enabling, disabling and resetting their components. A route lambda reads the path and
 * body and calls the matching method, which does its work and returns a DeviceDto or nothing.
 * Updates, resets and component installs or deletions run through undoneOnFailure, so a failed
 * change is taken back in memory as well as reported. Where a lock and a transaction are both
 * needed, the lock comes first. Settings are judged before any lock is taken, so a refused update
 * leaves the device untouched.
 */
#include "rest/devices/device_resource.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "devices/component_kinds.h"
#include "geometry/impossible_position.h"
#include "input/mjpeg/mjpeg_input.h"
#include "input/mjpeg/mjpeg_input_descriptor.h"
#include "net/host_check.h"
#include "rest/devices/component_secrets.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using devices::ComponentId;

// An owned string, so that the log calls can take c_str() of it; the temporary lives until the
// call has returned.
std::string idName(ComponentId id) {
  return std::string(devices::componentIdName(id));
}

// The VISCA families share one socket, whose port (visca.port) is every VISCA camera's port too.
constexpr std::array kViscaControllers{ComponentId::CONTROLLER_BIRD_DOG,       ComponentId::CONTROLLER_SONY_VISCA,
                                       ComponentId::CONTROLLER_MARSHALL_VISCA, ComponentId::CONTROLLER_TELYCAM_VISCA,
                                       ComponentId::CONTROLLER_Z_CAM_VISCA,    ComponentId::CONTROLLER_OBSBOT_VISCA};

// A VISCA camera takes no port, so a bare IPv6 address names it too; a port is refused as such.
void requireViscaHost(std::string_view key, std::string_view host) {
  // The whole text is judged before any port is cut off, so a bare IPv6 address is accepted here
  // and its last group is not mistaken for a port.
  if (net::isValidHost(host)) {
    if (!net::isUnspecifiedAddress(host)) return;
    throw BadRequestError(std::string(key) + ".host " + std::string(host) +
                          " is no camera's address: it stands for every address of this server");
  }
  const auto bare = net::withoutPort(host);
  if (bare.size() != host.size() && net::isValidHost(bare)) {
    throw BadRequestError(std::string(key) +
                          ".host must not carry a port: every VISCA camera is reached on the port set by visca.port");
  }
  throw BadRequestError(std::string(key) + ".host must be a host name or an IP address");
}

// A camera's host is refused where it is set: stored, it would only fail later, when the camera is enabled, with
// nothing to show for it. Empty stays allowed (the kinds' default; the enable then asks for a host).
void requireCameraHost(const devices::KindFacts& facts, const nlohmann::ordered_json& settings) {
  auto host = settings.find("host");
  // A patch may leave the host out, and then there is nothing to judge. The check for text must
  // also come before get_ref, which throws on a value of another type.
  if (host == settings.end() || !host->is_string()) return;
  const auto& text = host->get_ref<const std::string&>();
  if (text.empty()) return;
  if (std::ranges::find(kViscaControllers, facts.id) != kViscaControllers.end()) {
    requireViscaHost(facts.key, text);
  } else if (!net::isValidHostAndPort(text)) {
    throw BadRequestError(std::string(facts.key) +
                          ".host must be a host name or an IP address, optionally with a port");
  }
}

// A home is where the camera is sent on return home: judged as every position is, naming the member.
void requirePossibleHome(const devices::KindFacts& facts, const nlohmann::ordered_json& settings) {
  auto home = settings.find("home");
  if (home == settings.end() || !home->is_object()) return;
  // Gives none for an axis that is missing or not a number, so a home with only a pan is judged
  // with tilt and fov left open.
  auto axis = [&](const char* name) -> std::optional<double> {
    auto value = home->find(name);
    return value != home->end() && value->is_number() ? std::optional(value->get<double>()) : std::nullopt;
  };
  const std::string prefix = std::string(facts.key) + ".home.";
  // The full member names go into the fault text, which becomes the message of the answer, so the
  // client sees which axis of which controller was refused.
  const std::string pan = prefix + "pan", tilt = prefix + "tilt", fov = prefix + "fov";
  if (auto fault = geometry::impossiblePosition(axis("pan"), axis("tilt"), axis("fov"), {pan, tilt, fov})) {
    throw BadRequestError(*fault);
  }
}

// Judges only the controller kinds that the patch carries; settings already stored on the device
// are not looked at again. The settings are read from the patch's JSON form, so one check serves
// every controller kind whatever its settings type.
void requireControllerSettings(const devices::ComponentPatchDto& patch) {
  // Kept in a local because `settings` below refers into it; a reference into a temporary would
  // dangle.
  auto document = patch.toJson();
  for (const auto& facts : devices::kKindFacts) {
    if (facts.group != devices::ExclusiveGroup::CONTROLLER || !patch.get(facts.id)) continue;
    const auto& settings = document[std::string(facts.key)];
    requireCameraHost(facts, settings);
    requirePossibleHome(facts, settings);
  }
}

// An MJPEG camera's address is refused where it is set, as hosts are; no address yet stays allowed, and the
// enable then says what is missing.
void requireCameraAddress(const devices::ComponentPatchDto& patch) {
  if (!patch.get(ComponentId::INPUT_MJPEG)) return;
  auto document = patch.toJson();
  const auto& settings = document["mjpegInput"];
  auto descriptor = settings.find("descriptor");
  // A patch can carry the MJPEG input without a descriptor, for instance to change another
  // setting, and then there is no address to judge.
  if (descriptor == settings.end() || !descriptor->is_object()) return;
  auto parsed = input::mjpegInputDescriptorFromJson(*descriptor);
  if (!parsed.ip() || parsed.ip()->empty()) return;
  // The descriptor's type is passed along because the same text can be valid for one type of
  // camera and not for another.
  if (!input::MJPEGInput::isValidAddress(parsed.ip(), parsed.type())) {
    throw BadRequestError("mjpegInput.descriptor.ip must be a camera URL such as http://192.168.1.20/stream");
  }
}

// "[INPUT_NDI, PERSON_TRACKER]", as the log shows a list of kinds.
std::string listText(const std::optional<std::vector<std::optional<ComponentId>>>& ids) {
  if (!ids) return "null";
  std::string text = "[";
  for (std::size_t i = 0; i < ids->size(); ++i) {
    if (i > 0) text += ", ";
    text += (*ids)[i] ? idName(*(*ids)[i]) : "null";
  }
  return text + "]";
}

// Null entries are kept as empty ones instead of being refused here: ["INPUT_NDI", null] gives two
// entries, the second empty, and addDeviceComponents then refuses the list with its own message.
// An unknown name makes parseComponentId throw std::invalid_argument, the same type as the errors
// thrown here.
std::optional<std::vector<std::optional<ComponentId>>> componentIdList(const nlohmann::ordered_json& json) {
  if (!json.is_array()) throw std::invalid_argument("The component ids must be a JSON array");
  std::vector<std::optional<ComponentId>> ids;
  for (const auto& item : json) {
    if (item.is_null()) {
      ids.emplace_back();
    } else if (item.is_string()) {
      ids.emplace_back(devices::parseComponentId(item.get<std::string>()));
    } else {
      throw std::invalid_argument("A component id must be a text");
    }
  }
  return ids;
}

void requireStorableText(const std::optional<std::string>& text, const char* field) {
  // The qualifier is needed: an unqualified call would find this very overload, turn the string
  // back into an optional and recurse without end.
  if (text) rest::requireStorableText(*text, field);
}

// What a device held before a change: when storing the change fails, the device is brought back to it, so the
// device in memory stays what the database holds.
class RestorePoint {
 public:
  // Takes its copies at once, so it must be created before the first change. A null device is
  // accepted and makes restore() do nothing; lockedTransaction relies on this when the id is
  // unknown.
  explicit RestorePoint(std::shared_ptr<devices::Device> device) : device_(std::move(device)) {
    if (!device_) return;
    name_ = device_->getName();
    switcherInput_ = device_->getSwitcherInput();
    components_.emplace(device_->getComponentPatch());
  }

  // Runs while another exception is being handled, so its own failure is logged and not thrown;
  // the caller then still sees the error that started it.
  void restore(devices::ComponentFactory& componentFactory, const core::Logger& logger) noexcept {
    if (!device_) return;
    try {
      // Components first: an audio input clears the switcher input.
      if (!(device_->getComponentPatch() == *components_))
        device_->updateComponents(*components_, componentFactory, true);
      device_->setName(name_);
      device_->setSwitcherInput(switcherInput_);
    } catch (const std::exception& error) {
      logger.error("Device %lld could not be brought back to its stored state: %s",
                   static_cast<long long>(device_->getId()), error.what());
    }
  }

 private:
  std::shared_ptr<devices::Device> device_;
  std::string name_;
  std::optional<std::string> switcherInput_;
  // Empty only for a null device, so restore() may dereference it once device_ has been checked.
  std::optional<devices::ComponentPatchDto> components_;
};

// parseComponentId reports an unknown name by throwing, while pathEnum is given a parser that
// returns none for it, so the exception is translated here.
ComponentId pathComponent(const http::Request& request) {
  return pathEnum<ComponentId>(request, "component", [](std::string_view name) -> std::optional<ComponentId> {
    try {
      return devices::parseComponentId(name);
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
  });
}

}  // namespace

DeviceResource::DeviceResource(devices::DeviceManager& deviceManager, devices::ComponentFactory& componentFactory,
                               devices::DeviceStore& transactions, core::RecoveryService& recovery,
                               analytics::UsageAnalytics& analytics)
    : BaseDeviceResource(deviceManager),
      componentFactory_(componentFactory),
      transactions_(transactions),
      recovery_(recovery),
      analytics_(analytics) {}

// Runs the change and returns its result; on any exception it restores the device and passes the
// same exception on. The caller must hold the device's lock for the whole call, otherwise the
// restore could wipe out what another request changed in the meantime.
template <typename Change>
auto DeviceResource::undoneOnFailure(std::shared_ptr<devices::Device> device, Change&& change) {
  RestorePoint before(std::move(device));
  try {
    return change();
  } catch (...) {
    // Done inside the handler, so that the bare throw below still rethrows the original exception
    // even if restoring failed and was logged.
    before.restore(componentFactory_, logger_);
    throw;
  }
}

std::vector<DeviceDto> DeviceResource::listDevices() const {
  std::vector<DeviceDto> devices;
  for (const auto& device : deviceManager().getDevices()) devices.push_back(DeviceDto::fromDevice(*device));
  return devices;
}

DeviceDto DeviceResource::addDevice() {
  logger_.info("Adding new device");
  // Declared outside because the result has to leave both callbacks.
  std::shared_ptr<devices::Device> device;
  // The lock surrounds the transaction, as in removeDevice and lockedTransaction. Keeping one
  // order everywhere avoids two requests each waiting for what the other holds.
  deviceManager().runWithDeviceSetLock([&] {
    transactions_.inTransaction([&] {
      device = deviceManager().createDevice();
      analytics_.captureEvent("device_created", {{"device_count", deviceCount()}});
    });
  });
  return DeviceDto::fromDevice(*device);
}

DeviceDto DeviceResource::getDevice(std::int64_t deviceId) const {
  return DeviceDto::fromDevice(*requireDevice(deviceId));
}

// Applies the members that are present and stores the device once at the end. Absent members leave
// the device's values alone, so {"switcherInput": ""} empties the input and keeps the name.
DeviceDto DeviceResource::updateDevice(std::int64_t deviceId, const std::optional<UpdateDeviceRequest>& request) {
  // Logged before the checks, so refused requests show up too. The text passes through
  // withoutAddressPasswords because a camera URL can itself contain a password.
  logger_.info("Updating device %lld with request %s", static_cast<long long>(deviceId),
               request ? withoutAddressPasswords(request->toString()) : "null");
  if (!request) throw BadRequestError("Request body must not be null");
  requireStorableText(request->name, "name");
  requireStorableText(request->switcherInput, "switcherInput");
  if (request->patch) {
    requireControllerSettings(*request->patch);
    requireCameraAddress(*request->patch);
  }
  return deviceManager().withDeviceLock(deviceId, [&] {
    // Looked up under the lock, so the device found is the one that is changed and stored.
    auto device = requireDevice(deviceId);
    return undoneOnFailure(device, [&] {
      if (request->name) device->setName(*request->name);
      if (request->switcherInput) device->setSwitcherInput(*request->switcherInput);
      if (request->patch) {
        // Answers show secrets as null, so a client that sends back what it once read has lost
        // them. The device's current patch is passed in to fill them from, and it must be read
        // before updateComponents changes it.
        auto patch = keepStoredSecrets(*request->patch, device->getComponentPatch(), componentFactory_);
        // With false, kinds that the patch leaves out stay installed. On a device with INPUT_MJPEG
        // and PERSON_TRACKER, a patch holding only mjpegInput keeps the tracker; with true it
        // would be uninstalled.
        device->updateComponents(patch, componentFactory_, request->uninstall.value_or(false));
      }
      // Last of the changes, so one write covers them all; if it throws, undoneOnFailure puts
      // name, input and components back.
      deviceManager().persistDevice(*device);
      return DeviceDto::fromDevice(*device);
    });
  });
}

// Answers with the device as it was removed. It takes the locks of all devices, not just this one,
// because the others are told of the removal.
DeviceDto DeviceResource::removeDevice(std::int64_t deviceId) {
  logger_.info("Removing device %lld", static_cast<long long>(deviceId));
  std::optional<DeviceDto> removed;
  // The registry tells every other device under its lock, inside this transaction.
  deviceManager().runWithAllDeviceLocks([&] {
    transactions_.inTransaction([&] {
      auto device = requireDevice(deviceId);
      deviceManager().removeDevice(*device);
      analytics_.captureEvent("device_deleted", {{"device_count", deviceCount()}});
      // The local pointer keeps the device alive after the manager has let go of it, so it can
      // still be read here.
      removed = DeviceDto::fromDevice(*device);
    });
  });
  // Filled whenever the callbacks return without throwing. The move avoids copying the whole DTO
  // out of the optional.
  return std::move(*removed);
}

DeviceDto DeviceResource::addDeviceComponents(
    std::int64_t deviceId, const std::optional<std::vector<std::optional<ComponentId>>>& componentIds) {
  logger_.info("Adding components %s to device %lld", listText(componentIds).c_str(), static_cast<long long>(deviceId));
  // A missing body arrives here as no list and is refused like an empty one.
  if (!componentIds || componentIds->empty()) throw BadRequestError("Component id list must be non-empty");
  // Must come before the loop below, which dereferences every id.
  if (std::ranges::any_of(*componentIds, [](const auto& id) { return !id; })) {
    throw BadRequestError("Component id list must not contain null");
  }
  return lockedTransaction(deviceId, [&] {
    auto device = requireDevice(deviceId);
    // All or nothing: if the second of two kinds cannot be installed, the exception leaves the
    // transaction and lockedTransaction brings the device back to the components it had, without
    // the first one.
    for (const auto& id : *componentIds) {
      device->installNewDeviceComponent(*id, componentFactory_);
      analytics_.captureEvent("component_added", {{"componentId", idName(*id)}, {"device_count", deviceCount()}});
    }
    deviceManager().persistDevice(*device);
    return DeviceDto::fromDevice(*device);
  });
}

DeviceDto DeviceResource::deleteDeviceComponent(std::int64_t deviceId, ComponentId componentId) {
  logger_.info("Deleting component %s from device %lld", idName(componentId).c_str(), static_cast<long long>(deviceId));
  return lockedTransaction(deviceId, [&] {
    auto device = requireDevice(deviceId);
    // uninstallComponent is told only the base class of the id, so the exact id is checked first.
    requireComponent(*device, componentId);
    device->uninstallComponent(devices::getBaseClass(componentId));
    analytics_.captureEvent("component_deleted",
                            {{"componentId", idName(componentId)}, {"device_count", deviceCount()}});
    deviceManager().persistDevice(*device);
    return DeviceDto::fromDevice(*device);
  });
}

void DeviceResource::enableDeviceComponent(std::int64_t deviceId, ComponentId componentId) {
  logger_.info("Enabling component %s on device %lld", idName(componentId).c_str(), static_cast<long long>(deviceId));
  // An early check only: the device may be removed before the lock is taken, so
  // setDeviceComponentEnabled looks it up again.
  requireDevice(deviceId);
  setDeviceComponentEnabled(deviceId, componentId, true);
  analytics_.captureEvent("component_enabled", {{"componentId", idName(componentId)}});
  // Comes after the switch has succeeded, so the new state is what gets saved; if enabling throws,
  // neither the event nor the save happens. The device itself is not persisted on this path.
  recovery_.save();
}

void DeviceResource::disableDeviceComponent(std::int64_t deviceId, ComponentId componentId) {
  logger_.info("Disabling component %s on device %lld", idName(componentId).c_str(), static_cast<long long>(deviceId));
  setDeviceComponentEnabled(deviceId, componentId, false);
  analytics_.captureEvent("component_disabled", {{"componentId", idName(componentId)}});
  recovery_.save();
}

void DeviceResource::resetDeviceComponent(std::int64_t deviceId, ComponentId componentId) {
  deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    // The reset changes the device in memory first, so if storing it fails, the earlier settings
    // are put back.
    undoneOnFailure(device, [&] {
      requireComponent(*device, componentId)->resetSettings();
      deviceManager().persistDevice(*device);
      return 0;
    });
  });
  // Reached only once the reset is stored, and after the device lock has been released.
  analytics_.captureEvent("component_reset", {{"componentId", idName(componentId)}});
}

// Changes only the running component and stores nothing, so unlike the other changes it has no
// restore point. The callers save the recovery state afterwards.
void DeviceResource::setDeviceComponentEnabled(std::int64_t deviceId, ComponentId componentId, bool enabled) {
  deviceManager().withDeviceLock(deviceId, [&] {
    auto device = requireDevice(deviceId);
    requireComponent(*device, componentId)->setEnabled(enabled);
  });
}

// Runs the work with three layers around it: the device lock outside, then the restore point, then
// the transaction. Because the transaction is innermost, an error while it is being completed also
// reaches the restore point, and the device is brought back while it is still locked.
DeviceDto DeviceResource::lockedTransaction(std::int64_t deviceId, const std::function<DeviceDto()>& work) {
  return deviceManager().withDeviceLock(deviceId, [&] {
    // getDevice may give null for an unknown id, which the restore point accepts; the work then
    // calls requireDevice itself and reports the error.
    return undoneOnFailure(deviceManager().getDevice(deviceId), [&] {
      std::optional<DeviceDto> result;
      transactions_.inTransaction([&] { result = work(); });
      return std::move(*result);
    });
  });
}

void DeviceResource::registerRoutes(RestApi& api) {
  // The routes keep the resource alive for as long as the router holds them.
  auto self = shared_from_this();
  api.get("/devices", [self](const http::Request&) { return jsonAnswer(nlohmann::ordered_json(self->listDevices())); });
  // Does not clash with the {id} routes below, since none of those takes a POST on /devices/{id}
  // itself.
  api.post("/devices/add", [self](const http::Request&) { return jsonAnswer(self->addDevice()); });
  api.get("/devices/{id}",
          [self](const http::Request& request) { return jsonAnswer(self->getDevice(pathInt(request, "id"))); });
  api.put("/devices/{id}", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    auto body = optionalJsonBody(request);
    std::optional<UpdateDeviceRequest> update;
    // The parsing runs inside readBody, so that errors from fromJson are handled as errors of the
    // body. Without a body the update stays empty and updateDevice refuses it.
    if (body) update = readBody([&] { return UpdateDeviceRequest::fromJson(*body, self->componentFactory_); });
    return jsonAnswer(self->updateDevice(deviceId, update));
  });
  api.del("/devices/{id}",
          [self](const http::Request& request) { return jsonAnswer(self->removeDevice(pathInt(request, "id"))); });
  api.post("/devices/{id}/add", [self](const http::Request& request) {
    auto deviceId = pathInt(request, "id");
    auto body = optionalJsonBody(request);
    std::optional<std::vector<std::optional<ComponentId>>> ids;
    if (body) ids = readBody([&] { return componentIdList(*body); });
    return jsonAnswer(self->addDeviceComponents(deviceId, ids));
  });
  // Deleting a component answers with the remaining device, as adding does.
  api.del("/devices/{id}/{component}", [self](const http::Request& request) {
    return jsonAnswer(self->deleteDeviceComponent(pathInt(request, "id"), pathComponent(request)));
  });
  // This route and the two below answer without content, so a client that wants the new state has
  // to read the device again.
  api.post("/devices/{id}/{component}/enable", [self](const http::Request& request) {
    self->enableDeviceComponent(pathInt(request, "id"), pathComponent(request));
    return noContent();
  });
  api.post("/devices/{id}/{component}/disable", [self](const http::Request& request) {
    self->disableDeviceComponent(pathInt(request, "id"), pathComponent(request));
    return noContent();
  });
  api.post("/devices/{id}/{component}/reset", [self](const http::Request& request) {
    self->resetDeviceComponent(pathInt(request, "id"), pathComponent(request));
    return noContent();
  });
}

}  // namespace tavo::rest
