/*
 * Keeps a picture of OBS's scenes and outputs, and sends it commands, over one websocket client.
 * init() hooks the client's listeners to the event queue, connect() waits for identification and
 * then fills the picture by requests, and later events or commands change it piece by piece. The
 * picture is shared between the callers' threads and the event thread under mutex_, which is not
 * held while a request is awaited: answers are fetched first and stored after. init() has to come
 * before connect(), since here only the connection listener sets CONNECTED, which the commands and
 * the live inputs require.
 */
#include "switcher/obs/obs_switcher.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "runtime/errors.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::obs {
namespace {

using Json = nlohmann::json;

std::string errorText(const std::exception& error) {
  return error.what();
}

// Empty for a missing field, a value that is not a string and anything but an object, so a
// malformed answer reads as "not given" instead of throwing.
std::optional<std::string> text(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A request's answer a little after the client's own limit, so that its failure is the one reported.
Json await(const runtime::Future<Json>& response) {
  try {
    return response.get(OBSWebsocket::kRequestTimeout + std::chrono::seconds(1));
  } catch (const runtime::TimeoutError& error) {
    throw SwitcherTimeoutError(error.what());
  }
}

}  // namespace

// STARTING already counts as RECORDING here, whereas the streaming map below gives CONNECTING. A
// text not listed, such as OBS_WEBSOCKET_OUTPUT_PAUSED, is UNKNOWN in both.
SwitcherRecordingState mapOutputStateToRecording(const std::string& outputState) {
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STARTING" || outputState == "OBS_WEBSOCKET_OUTPUT_STARTED" ||
      outputState == "OBS_WEBSOCKET_OUTPUT_ACTIVE") {
    return SwitcherRecordingState::RECORDING;
  }
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STOPPING") return SwitcherRecordingState::STOPPING;
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STOPPED") return SwitcherRecordingState::IDLE;
  return SwitcherRecordingState::UNKNOWN;
}

SwitcherStreamingState mapOutputStateToStreaming(const std::string& outputState) {
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STARTING") return SwitcherStreamingState::CONNECTING;
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STARTED" || outputState == "OBS_WEBSOCKET_OUTPUT_ACTIVE") {
    return SwitcherStreamingState::STREAMING;
  }
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STOPPING") return SwitcherStreamingState::STOPPING;
  if (outputState == "OBS_WEBSOCKET_OUTPUT_STOPPED") return SwitcherStreamingState::IDLE;
  return SwitcherStreamingState::UNKNOWN;
}

OBSSwitcher::OBSSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io)
    : OBSSwitcher(OBSWebsocket::create(io, executor), executor, devMode) {}

OBSSwitcher::OBSSwitcher(std::shared_ptr<OBSWebsocket> client, runtime::ScheduledExecutor& executor, bool devMode)
    : TypedSwitcher(executor, devMode), client_(std::move(client)) {}

OBSSwitcher::~OBSSwitcher() {
  // The listeners capture this and the client is shared, so they are taken off before it closes;
  // then the event queue is closed while the fields its tasks use still exist.
  client_->setEventListener(nullptr);
  client_->setConnectionListener({});
  client_->close();
  events_.close();
}

void OBSSwitcher::init() {
  auto post = events_.poster();
  // The status changes at once, so a connect that goes on to read the picture sees it; the update and the log
  // line go through the event queue, off the I/O thread.
  client_->setConnectionListener({.onConnected =
                                      [this, post] {
                                        setConnectionStatus(ConnectionStatus::CONNECTED);
                                        post([this] { pushUpdate(); });
                                      },
                                  .onDisconnected =
                                      [this, post](std::exception_ptr cause) {
                                        setConnectionStatus(ConnectionStatus::DISCONNECTED);
                                        post([this, cause] {
                                          if (cause) {
                                            try {
                                              std::rethrow_exception(cause);
                                            } catch (const std::exception& error) {
                                              logger_.warn("OBS disconnected: %s", error.what());
                                            }
                                          }
                                          pushUpdate();
                                        });
                                      }});
  client_->setEventListener([this, post](const std::string& type, const Json& data) {
    // type and data are captured by value, because the task runs later on the event thread, when
    // the references may be gone.
    post([this, type, data] { handleEvent(type, data); });
  });
}

void OBSSwitcher::connect() {
  auto props = properties();
  setConnectionStatus(ConnectionStatus::RECONNECT);
  pushUpdate();
  try {
    // Unusable properties make this call throw std::invalid_argument (port 0, for one), which
    // reaches the caller as it is; only a failure while waiting for the identification is turned
    // into a switcher error.
    auto identified = client_->connect(*props);
    try {
      identified.get(kIdentifyTimeout);
    } catch (const runtime::TimeoutError&) {
      // Closing ends the attempt; otherwise a late identification could still report CONNECTED
      // after the caller was told of the failure.
      client_->close();
      throw SwitcherTimeoutError("Failed to connect to OBS: no identification within 10 s");
    } catch (const SwitcherTimeoutError&) {
      throw;
    } catch (const std::exception& error) {
      throw SwitcherIoError(std::string("Failed to connect to OBS: ") + error.what());
    }
  } catch (...) {
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw;
  }
  // None of these throws when a request fails: what can't be read is left empty or UNKNOWN, so an
  // identified connection stands even with an incomplete picture. The preview is read only while
  // the status is CONNECTED, so this has to follow the identification.
  refreshScenes();
  refreshProgramScene();
  refreshPreviewScene();
  refreshRecordStatus();
  refreshStreamStatus();
  pushUpdate();
}

void OBSSwitcher::disconnect() {
  std::optional<std::string> failure;
  try {
    client_->close();
  } catch (const std::exception& error) {
    // Kept until the status and the update are out, so that a failing close still leaves the
    // switcher disconnected.
    failure = error.what();
  }
  setConnectionStatus(ConnectionStatus::DISCONNECTED);
  pushUpdate();
  if (failure) throw SwitcherIoError("Failed to disconnect: " + *failure);
}

void OBSSwitcher::close() {
  client_->close();
}

std::vector<SwitcherInput> OBSSwitcher::getKnownInputs() const {
  std::lock_guard lock(mutex_);
  return knownInputs_;
}

std::vector<std::string> OBSSwitcher::getLiveInputs(LiveMode mode) const {
  // The scenes stay stored after a disconnect, so the status check is what keeps an old scene from
  // being reported as live.
  if (getConnectionStatus() != ConnectionStatus::CONNECTED) return {};
  std::lock_guard lock(mutex_);
  const auto& scene = mode == LiveMode::PROGRAM ? programScene_ : previewScene_;
  if (!scene) return {};
  return {*scene};
}

SwitcherRecordingState OBSSwitcher::getRecordingState() const {
  std::lock_guard lock(mutex_);
  return recordingState_;
}

SwitcherStreamingState OBSSwitcher::getStreamingState() const {
  std::lock_guard lock(mutex_);
  return streamingState_;
}

Json OBSSwitcher::requestData(const std::string& requestType) {
  auto response = await(client_->request(requestType));
  return response.is_object() && response.contains("responseData") ? response.at("responseData") : Json::object();
}

void OBSSwitcher::refreshScenes() {
  std::vector<SwitcherInput> scenes;
  try {
    auto data = requestData("GetSceneList");
    if (data.contains("scenes") && data.at("scenes").is_array()) {
      for (const auto& scene : data.at("scenes")) {
        if (auto name = text(scene, "sceneName")) scenes.push_back({*name, *name, InputType::STANDARD});
      }
    }
  } catch (const std::exception& error) {
    logger_.warn("Failed to fetch scene list: %s", errorText(error));
    // The list is replaced even after a failure, by an empty one, so that scenes of an earlier
    // connection do not linger.
    scenes.clear();
  }
  std::lock_guard lock(mutex_);
  knownInputs_ = std::move(scenes);
}

void OBSSwitcher::refreshProgramScene() {
  std::optional<std::string> scene;
  try {
    scene = text(requestData("GetCurrentProgramScene"), "currentProgramSceneName");
  } catch (const std::exception& error) {
    logger_.warn("Failed to fetch program scene: %s", errorText(error));
  }
  std::lock_guard lock(mutex_);
  programScene_ = scene;
}

void OBSSwitcher::refreshPreviewScene() {
  std::optional<std::string> scene;
  if (getConnectionStatus() == ConnectionStatus::CONNECTED && !isStudioModeDisabled()) {
    try {
      scene = text(requestData("GetCurrentPreviewScene"), "currentPreviewSceneName");
    } catch (const std::exception& error) {
      logger_.warn("Failed to fetch preview scene: %s", errorText(error));
    }
  }
  std::lock_guard lock(mutex_);
  previewScene_ = scene;
}

// Errs towards disabled: a failed request, a missing field or anything but the boolean true gives
// true, and then no preview is read or set.
bool OBSSwitcher::isStudioModeDisabled() {
  try {
    auto data = requestData("GetStudioModeEnabled");
    auto enabled = data.find("studioModeEnabled");
    return !(enabled != data.end() && enabled->is_boolean() && enabled->get<bool>());
  } catch (const std::exception& error) {
    logger_.error("Failed to fetch studio mode enabled: %s", errorText(error));
    return true;
  }
}

// An output's state from its status request: "outputState" when OBS gives it, else "outputActive"; UNKNOWN when
// neither is there or the request fails.
template <typename State>
State OBSSwitcher::outputStatus(const std::string& requestType, State (*map)(const std::string&), State active,
                                State inactive) {
  try {
    auto data = requestData(requestType);
    // A state that is given but is not a string maps to UNKNOWN and does not fall back to
    // outputActive. That one counts as active only as the JSON boolean true; a 1 reads as
    // inactive.
    if (data.contains("outputState")) return map(text(data, "outputState").value_or("UNKNOWN"));
    if (data.contains("outputActive")) return data.at("outputActive") == true ? active : inactive;
  } catch (const std::exception&) {
  }
  return map("UNKNOWN");
}

void OBSSwitcher::refreshRecordStatus() {
  auto state = outputStatus("GetRecordStatus", &mapOutputStateToRecording, SwitcherRecordingState::RECORDING,
                            SwitcherRecordingState::IDLE);
  std::lock_guard lock(mutex_);
  recordingState_ = state;
}

void OBSSwitcher::refreshStreamStatus() {
  auto state = outputStatus("GetStreamStatus", &mapOutputStateToStreaming, SwitcherStreamingState::STREAMING,
                            SwitcherStreamingState::IDLE);
  std::lock_guard lock(mutex_);
  streamingState_ = state;
}

// Runs on the event thread through the queue set up in init(), so the requests made for a studio
// mode change hold up the events behind it and not the I/O thread.
void OBSSwitcher::handleEvent(const std::string& eventType, const Json& eventData) {
  if (eventType == "CurrentProgramSceneChanged" || eventType == "CurrentPreviewSceneChanged") {
    bool program = eventType == "CurrentProgramSceneChanged";
    auto name = text(eventData, "sceneName");
    logger_.info(program ? "Current program scene changed: %s" : "Current preview scene changed: %s",
                 name.value_or("null"));
    // An event without the name says nothing about the scene, so the last known one stays and no
    // update goes out.
    if (!name) return;
    {
      std::lock_guard lock(mutex_);
      (program ? programScene_ : previewScene_) = name;
    }
    pushUpdate();
  } else if (eventType == "StudioModeStateChanged") {
    std::string enabled = "false";
    if (eventData.is_object() && eventData.contains("studioModeEnabled")) {
      const auto& value = eventData.at("studioModeEnabled");
      // The boolean true is dumped as "true" and a string "FALSE" becomes "false". The result is
      // only logged; the preview is decided by asking OBS again.
      enabled = value.is_string() ? value.get<std::string>() : value.dump();
      std::transform(enabled.begin(), enabled.end(), enabled.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    logger_.info("OBS Studio Mode changed, refreshing preview scene: %s", enabled == "true" ? "true" : "false");
    refreshPreviewScene();
    pushUpdate();
  } else if (eventType == "RecordStateChanged" || eventType == "StreamStateChanged") {
    bool recording = eventType == "RecordStateChanged";
    auto state = text(eventData, "outputState");
    logger_.info(recording ? "OBS recording state changed: %s" : "OBS streaming state changed: %s",
                 state.value_or("null"));
    if (!state) return;
    {
      std::lock_guard lock(mutex_);
      if (recording) {
        recordingState_ = mapOutputStateToRecording(*state);
      } else {
        streamingState_ = mapOutputStateToStreaming(*state);
      }
    }
    pushUpdate();
  } else {
    logger_.info("Unknown switcher event: %s", eventType);
  }
}

void OBSSwitcher::setLiveMode(const std::string& descriptor, LiveMode mode) {
  // Outside the try, so a command sent while disconnected is not counted among the failures of
  // commands.
  requireConnected();
  try {
    if (mode == LiveMode::PROGRAM) {
      await(client_->setCurrentProgramScene(descriptor));
      // Stored only once OBS has answered, so a refused scene leaves the picture as it was; a
      // getter sees the new one without waiting for OBS's event.
      std::lock_guard lock(mutex_);
      programScene_ = descriptor;
    } else {
      // Without studio mode the call ends quietly, with no command, no update and no end to a run
      // of failures.
      if (isStudioModeDisabled()) return;
      await(client_->setCurrentPreviewScene(descriptor));
      std::lock_guard lock(mutex_);
      previewScene_ = descriptor;
    }
  } catch (const std::exception&) {
    // The caller learns that OBS did not take the scene.
    commandFailed("Failed to set scene (" + std::string(switcher::toString(mode)) + ") to " + descriptor + ": ");
  }
  commandFailures_.recovered();
  pushUpdate();
}

void OBSSwitcher::commandFailed(const std::string& what) {
  try {
    // Rethrows the exception being handled to sort it by type; with none being handled this would
    // end the process. A refusal leaves as a new SwitcherIoError, while other exceptions, timeouts
    // among them, keep their type.
    throw;
  } catch (const OBSRequestError& error) {
    // Without the request id a refusal that repeats reads the same to the driver's callers too.
    commandFailures_.failed(what + error.withoutRequestId());
    throw SwitcherIoError(error.withoutRequestId());
  } catch (const std::exception& error) {
    commandFailures_.failed(what + errorText(error));
    throw;
  }
}

void OBSSwitcher::setOutput(bool on, const char* start, const char* stop, void (OBSSwitcher::*refresh)(),
                            const char* name) {
  requireConnected();
  try {
    // The state is read back from OBS rather than assumed from `on`. The refresh does not throw
    // when its request fails but stores UNKNOWN, so it is the start or stop request that can fail
    // the command.
    await(client_->request(on ? start : stop));
    (this->*refresh)();
  } catch (const std::exception&) {
    commandFailed("Failed to set " + std::string(name) + "=" + (on ? "true" : "false") + ": ");
  }
  commandFailures_.recovered();
  pushUpdate();
}

void OBSSwitcher::setRecording(bool on) {
  setOutput(on, "StartRecord", "StopRecord", &OBSSwitcher::refreshRecordStatus, "recording");
}

void OBSSwitcher::setStreaming(bool on) {
  setOutput(on, "StartStream", "StopStream", &OBSSwitcher::refreshStreamStatus, "streaming");
}

void registerOBSSwitcher(RegisteredSwitcherFactory& factory) {
  factory.registerDriver(SwitcherDriver::OBS, [](const SwitcherContext& context) {
    return std::make_shared<OBSSwitcher>(context.executor, context.devMode, context.io);
  });
}

}  // namespace tavo::switcher::obs
