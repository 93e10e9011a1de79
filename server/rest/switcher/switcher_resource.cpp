/*
 * Turns the /switcher routes into calls on the active switcher, and what comes back or is thrown
 * into JSON and HTTP errors. Cuts, recording, streaming and transitions fetch the current driver,
 * refuse the request if there is none, and make the driver call inside whileConnected, which sorts
 * the exceptions. Configuration takes another path: the body is checked first, then the service
 * calls back with the current switcher to have the properties built. Where usage is reported, that
 * happens after the work has returned normally.
 */
#include "rest/switcher/switcher_resource.h"

#include <stdexcept>

#include "core/logging.h"
#include "rest/devices/component_secrets.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"
#include "rest/parameters.h"
#include "switcher/switcher_errors.h"
#include "switcher/switcher_transition.h"

namespace tavo::rest {
namespace {

using Json = nlohmann::ordered_json;
using switcher::LiveMode;

const core::Logger& log() {
  static const core::Logger logger("tavo.rest.switcher");
  return logger;
}

template <typename T>
Json listJson(const std::vector<T>& items) {
  // Starting from an array makes an empty vector come out as [] and not as null.
  Json list = Json::array();
  for (const auto& item : items) list.push_back(Json(item));
  return list;
}

// The text a member stands for: a number or boolean as written, an object or array as nothing.
std::string memberText(const Json& member) {
  // get() yields the bare text, where dump() would add quotes: "sim" becomes sim, while the number
  // 5 becomes the text 5 through dump() below.
  if (member.is_string()) return member.get<std::string>();
  if (member.is_object() || member.is_array()) return "";
  return member.dump();
}

// A command for a mixer that is not connected is the operator's to fix (connect first), not a fault of the server;
// one the mixer did not carry out is answered as a failure with the mixer's reason, never as done.
template <typename Command>
void whileConnected(Command&& command) {
  try {
    command();
  } catch (const switcher::NotConnectedError&) {
    throw ConflictError("Switcher is not connected");
  } catch (const std::invalid_argument&) {
    // Passed on with its own message; the handler for std::exception below would otherwise wrap it
    // as a failed command.
    throw;
  } catch (const std::exception& error) {
    throw FailedOperationError(std::string("The switcher did not carry out the command: ") + error.what());
  }
}

}  // namespace

SwitcherResource::SwitcherResource(switcher::ActiveSwitcherService& switchers, analytics::UsageAnalytics& analytics,
                                   switcher::SwitcherProjectStore& project, devices::DeviceManager& devices,
                                   CutBlockLookup& cutBlocks)
    : switchers_(switchers), analytics_(analytics), project_(project), devices_(devices), cutBlocks_(cutBlocks) {}

void SwitcherResource::registerRoutes(RestApi& api) {
  // Each handler keeps a shared pointer, so the resource lives as long as its routes. On an object
  // that no shared_ptr owns, shared_from_this() throws.
  auto self = shared_from_this();
  // The routes that talk to the mixer wait for it (a second for vMix's answer, seconds for a connection), so
  // they run apart from the other requests; so does a config, which waits for a connect under way.
  const auto waits = http::Blocking::Long;
  api.get("/switcher", [self](const http::Request&) { return jsonAnswer(self->getState()); });
  api.get("/switcher/config", [self](const http::Request&) { return jsonAnswer(self->getConfig()); });
  api.post(
      "/switcher/config",
      [self](const http::Request& request) {
        self->setConfig(optionalJsonBody(request));
        return http::Response::empty(200);
      },
      waits);
  // The result goes out as a JSON string, so the body includes the quotes, as in "CONNECTED".
  api.post(
      "/switcher/connect", [self](const http::Request&) { return jsonAnswer(Json(self->connect())); }, waits);
  api.post(
      "/switcher/disconnect",
      [self](const http::Request&) {
        self->disconnect();
        return noContent();
      },
      waits);
  api.get("/switcher/info", [self](const http::Request&) { return jsonAnswer(Json(self->getInfo())); });
  api.post(
      "/switcher/preview/{input}",
      [self](const http::Request& request) {
        // The result can be ignored, because setLive returns false only for a programme cut.
        self->setLive(pathText(request, "input"), LiveMode::PREVIEW);
        return noContent();
      },
      waits);
  api.post(
      "/switcher/program/{input}",
      [self](const http::Request& request) {
        if (!self->setLive(pathText(request, "input"), LiveMode::PROGRAM)) {
          return http::Response::text(409, "Cannot cut to source while camera is moving to a preset.");
        }
        return noContent();
      },
      waits);
  api.post(
      "/switcher/recording",
      [self](const http::Request& request) {
        // A misspelt flag would otherwise stop a running recording.
        self->setRecording(queryFlag(request, "record"));
        return noContent();
      },
      waits);
  api.post(
      "/switcher/streaming",
      [self](const http::Request& request) {
        // As with recording, a text that is no boolean is refused and a missing flag counts as
        // off.
        self->setStreaming(queryFlag(request, "stream"));
        return noContent();
      },
      waits);
  api.post(
      "/switcher/transition",
      [self](const http::Request&) {
        self->transition();
        return noContent();
      },
      waits);
}

Json SwitcherResource::getState() const {
  // Fetched once, so that all members describe the same switcher even if another is chosen
  // meanwhile. They are still read one after the other, not as one snapshot.
  auto driver = switchers_.getSwitcher();
  Json state;
  // Both branches write the same nine members in the same order, which ordered_json keeps; a
  // member added to one belongs in the other too.
  if (!driver) {
    state["programs"] = Json::array();
    state["preview"] = Json::array();
    state["availableInputs"] = Json::array();
    state["availableOverlays"] = Json::array();
    state["connectionStatus"] = "DISCONNECTED";
    state["type"] = "ATEM";
    state["recordingState"] = "UNKNOWN";
    state["streamingState"] = "UNKNOWN";
    state["isAnOverlayActive"] = false;
    return state;
  }
  state["programs"] = listJson(driver->getLiveInputs(LiveMode::PROGRAM));
  state["preview"] = listJson(driver->getLiveInputs(LiveMode::PREVIEW));
  state["availableInputs"] = listJson(driver->getKnownInputs());
  state["availableOverlays"] = listJson(driver->getAvailableOverlays());
  state["connectionStatus"] = toString(driver->getConnectionStatus());
  state["type"] = toString(driver->getDriver());
  state["recordingState"] = toString(driver->getRecordingState());
  state["streamingState"] = toString(driver->getStreamingState());
  state["isAnOverlayActive"] = driver->isAnyOverlayActive();
  return state;
}

Json SwitcherResource::getConfig() const {
  auto driver = switchers_.getSwitcher();
  if (!driver) throw NotFoundError("No switcher initialized");
  return Json{{"driver", toString(driver->getDriver())},
              {"properties", withoutSecrets(driver->getProperties()->toJson())}};
}

// What can be judged from the body alone is refused before the service is called. The rest happens
// in the callback, and an exception thrown there leaves the configuration as it was.
void SwitcherResource::setConfig(const std::optional<Json>& body) {
  // An empty body and the JSON text null both end here.
  if (!body) throw BadRequestError("Switcher config body is required");
  if (!body->is_object() || !body->contains("driver") || (*body)["driver"].is_null()) {
    throw BadRequestError("Switcher driver is required");
  }
  auto text = memberText((*body)["driver"]);
  auto driver = switcher::switcherDriverFromString(text);
  if (!driver) throw BadRequestError("Unknown switcher driver: " + text);

  // Missing and null properties both leave this empty; the callback then returns a null pointer,
  // and the driver gets its defaults.
  std::optional<Json> submitted;
  if (auto member = body->find("properties"); member != body->end() && !member->is_null()) submitted = *member;
  try {
    // Stored secrets are merged inside the callback because `current` is there the switcher being
    // replaced. If it were read before the call, another request could change the driver in
    // between.
    switchers_.configure(*driver, [&](const std::shared_ptr<switcher::Switcher>& current) {
      switcher::SwitcherPropertiesPtr properties;
      if (submitted) {
        // The browser sends back what it was shown: a password it never saw stays as stored.
        if (current && current->getDriver() == *driver) {
          submitted = keepStoredSecrets(std::move(*submitted), current->getProperties()->toJson());
        }
        properties = switcher::readProperties(*driver, *submitted);
      }
      // Logged through toString(), which prints an OBS password as ***; toJson() would put the
      // password itself into the log.
      log().info("Setting switcher config: SwitcherConfigDto[driver=%s, properties=%s]", std::string(toString(*driver)),
                 properties ? properties->toString() : std::string("null"));
      return properties;
    });
  } catch (const switcher::SwitcherConnectedError& error) {
    // The service's text already names both drivers and tells the user to disconnect, so it goes
    // out unchanged.
    throw ConflictError(error.what());
  }
  analytics_.captureEvent("switcher_configured", {{"switcher_driver", std::string(toString(*driver))}});
}

std::string SwitcherResource::connect() {
  log().info("Connecting to switcher");
  // A mixer that cannot be reached is a result and not an HTTP error: the handlers log the cause
  // and return a name for it, which is answered with 200. Only a missing switcher becomes a bad
  // request.
  try {
    switchers_.connect();
  } catch (const switcher::NoSwitcherError&) {
    throw BadRequestError("No switcher initialized");
  } catch (const switcher::SwitcherTimeoutError& error) {
    log().warn("Timeout when connecting to switcher: %s", error.what());
    return "TIMEOUT";
  } catch (const switcher::UnknownHostError& error) {
    log().warn("Malformed host when connecting to switcher: %s", error.what());
    return "MALFORMED_HOST";
  } catch (const std::invalid_argument& error) {
    log().warn("Malformed host when connecting to switcher: %s", error.what());
    return "MALFORMED_HOST";
  } catch (const switcher::SwitcherIoError& error) {
    log().warn("Generic IOException when connecting to switcher: %s", error.what());
    return "CONNECTION_FAIL";
  }
  // Each failure above has returned or thrown by now, so only connections that were made are
  // counted.
  analytics_.captureEvent("switcher_connected");
  return "CONNECTED";
}

void SwitcherResource::disconnect() {
  try {
    log().info("Disconnecting from switcher");
    switchers_.disconnect();
    analytics_.captureEvent("switcher_disconnected");
  } catch (const std::exception& error) {
    // The cause goes to the log only; the caller gets a fixed text. Having no switcher is no
    // failure here: it succeeds and is reported as a disconnect.
    log().warn("Failed to disconnect from switcher: %s", error.what());
    throw std::runtime_error("Failed to disconnect from switcher");
  }
}

switcher::ModelInfo SwitcherResource::getInfo() const {
  auto driver = switchers_.getSwitcher();
  if (!driver) throw NotFoundError("No switcher initialized");
  return driver->getModelInfo();
}

bool SwitcherResource::setLive(const std::string& input, LiveMode mode) {
  log().info(mode == LiveMode::PROGRAM ? "Setting program input to %s" : "Setting preview input to %s", input);
  auto driver = switchers_.getSwitcher();
  if (!driver) throw BadRequestError("No switcher initialized");
  // Asked before the driver is touched, so a blocked cut is refused as such even when the mixer is
  // not connected.
  if (mode == LiveMode::PROGRAM && isCutToInputBlocked(input)) return false;
  whileConnected([&] { driver->setLiveMode(input, mode); });
  return true;
}

// Follows the input to the device the project binds to it, and from there to the running device.
// If either link is missing, no camera is known to wait for and the cut goes ahead.
bool SwitcherResource::isCutToInputBlocked(const std::string& input) {
  auto bound = project_.deviceBySwitcherInput(input);
  if (!bound) return false;
  auto device = devices_.getDevice(bound->id);
  return device && cutBlocks_.blocksCut(*device);
}

void SwitcherResource::setRecording(bool on) {
  log().info("Setting recording to %s", on ? "true" : "false");
  auto driver = switchers_.getSwitcher();
  if (!driver) throw BadRequestError("Switcher not available");
  whileConnected([&] { driver->setRecording(on); });
  // Sent for switching on and off alike, without telling which.
  analytics_.captureEvent("switcher_recording");
}

void SwitcherResource::setStreaming(bool on) {
  log().info("Setting streaming to %s", on ? "true" : "false");
  auto driver = switchers_.getSwitcher();
  if (!driver) throw BadRequestError("Switcher not available");
  whileConnected([&] { driver->setStreaming(on); });
  analytics_.captureEvent("switcher_streaming");
}

void SwitcherResource::transition() {
  log().info("Triggering transition");
  auto driver = switchers_.getSwitcher();
  if (!driver) throw BadRequestError("Switcher not available");
  if (driver->getDriver() != switcher::SwitcherDriver::V_MIX) {
    throw BadRequestError("Switcher does not support transitions");
  }
  // The driver kind alone is not enough: the placeholder registered for vMix has that kind but no
  // transitions, so the cast gives null. The raw pointer stays valid because `driver` keeps the
  // object alive during the call.
  auto* transitions = dynamic_cast<switcher::SwitcherTransition*>(driver.get());
  if (!transitions) throw BadRequestError("Switcher does not support transitions");
  whileConnected([&] { transitions->triggerTransition(); });
}

}  // namespace tavo::rest
