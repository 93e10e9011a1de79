/*
 * Drives a vMix mixer over one TCP connection and keeps a picture of its state for the getters.
 * Replies are posted to the event queue and handled there: a full state replaces the picture, a
 * tally event only asks for a new state, and an overlay event changes one channel. Commands run on
 * the caller's thread and mostly wait for vMix's answer. Each connection carries a generation
 * number, so late replies, or an end reported late, cannot touch a newer one. mutex_ guards the
 * connection and the picture, and is released before sending, waiting or publishing.
 */
#include "switcher/vmix/vmix_switcher.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "switcher/data/list_text.h"
#include "switcher/latin1.h"
#include "switcher/switcher_errors.h"
#include "switcher/vmix/vmix_functions.h"

namespace tavo::switcher::vmix {
namespace {

std::string mapText(const std::map<std::int32_t, VMixTransitionDefinition>& transitions) {
  std::string text = "{";
  for (const auto& [number, definition] : transitions) {
    // A length above 1 means an entry already follows the brace, so a separator is due.
    if (text.size() > 1) text += ", ";
    text += std::to_string(number) + "=" + definition.toString();
  }
  return text + "}";
}

// The effect names the function that is called, so it must be one word.
bool isFunctionName(const std::string& effect) {
  return !effect.empty() && std::none_of(effect.begin(), effect.end(), [](char c) {
    // Without the cast, bytes above 127 would be negative where char is signed and would wrongly
    // count as control characters.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

// Where the driver connects: the mixer a state came from.
std::string addressOf(const VMixProperties& properties) {
  // An empty ip stands for the same default that connect() uses, so both spellings of the local
  // machine compare equal.
  return (properties.ip.empty() ? "127.0.0.1" : properties.ip) + ":" + std::to_string(properties.port);
}

}  // namespace

std::string VMixSwitcher::OverlayState::toString() const {
  return "OverlayState[active=" + std::string(active ? "true" : "false") +
         ", inputIndex=" + (inputIndex ? std::to_string(*inputIndex) : "null") + "]";
}

VMixSwitcher::VMixSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io,
                           std::chrono::milliseconds functionReplyTimeout)
    : TypedSwitcher(executor, devMode), io_(io), functionReplyTimeout_(functionReplyTimeout) {}

// Posted tasks hold a bare pointer to this object, so the connection is ended and the event queue
// closed before the members are destroyed.
VMixSwitcher::~VMixSwitcher() {
  disconnect();
  events_.close();
}

void VMixSwitcher::connect() {
  disconnect();  // a second connect never leaves the first connection open
  auto props = properties();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // disconnect() raises this counter as well. If it runs while the connect below is still under
    // way, the number taken here no longer matches and the new client is given up.
    generation = ++generations_;
  }
  setConnectionStatus(ConnectionStatus::RECONNECT);
  pushUpdate();
  try {
    auto post = events_.poster();
    VMixTcpClient::Handlers handlers{
        .onResponse =
            [this, post, generation](const VMixResponse& reply) {
              // The reply is copied into the task, because the task may run after the handler has
              // returned.
              post([this, generation, reply] { onResponse(generation, reply); });
            },
        .onEnd = [this, post, generation] { post([this, generation] { onEnd(generation); }); }};
    auto client =
        VMixTcpClient::connect(io_, props->ip.empty() ? "127.0.0.1" : props->ip, props->port, std::move(handlers));
    {
      std::lock_guard lock(mutex_);
      if (generation != generations_) {  // a disconnect came in between
        client->close();
        throw SwitcherIoError("Connection closed while connecting");
      }
      // Stored before anything is sent: onResponse drops replies whose generation is not the
      // stored one, so answers to the lines below would otherwise be lost. The poll is filled in
      // later.
      connection_ = {generation, client, nullptr};
    }
    logger_.info("Subscribing to tally events");
    client->send("SUBSCRIBE TALLY");
    logger_.info("Subscribing to overlay state events");
    client->send("SUBSCRIBE ACTS");
    client->send("XML");
    // The poll holds only a weak pointer, so it does not keep a closed client alive.
    std::weak_ptr<VMixTcpClient> polled = client;
    auto poll = executor().scheduleWithFixedDelay(
        [polled] {
          if (auto alive = polled.lock()) alive->send("XML");
        },
        kStatePollInterval, kStatePollInterval);
    {
      std::lock_guard lock(mutex_);
      if (connection_.generation == generation) {
        connection_.poll = poll;
      } else {
        // A disconnect since the client was stored found no poll to cancel, so the poll is
        // cancelled here; otherwise it would belong to no connection.
        poll->cancel(true);
      }
    }
    logger_.info("Subscribed to tally events!");
  } catch (...) {
    disconnect();
    // disconnect() sets the status only when a client had been stored. If the connect itself
    // failed there was none, and the status would stay at RECONNECT.
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw;
  }
  setConnectionStatus(ConnectionStatus::CONNECTED);
  pushUpdate();
}

void VMixSwitcher::disconnect() {
  endConnection(std::nullopt);
}

// Without a number it ends whatever connection there is; with one, only that connection, and it
// returns false if another or none is stored. The known inputs are kept on purpose of
// getKnownInputs(), which checks their address.
bool VMixSwitcher::endConnection(std::optional<std::uint64_t> generation) {
  Connection ended;
  {
    std::lock_guard lock(mutex_);
    if (generation && connection_.generation != *generation) return false;
    ++generations_;
    // The swap under the lock hands client and poll to one caller only; a second caller gets an
    // empty connection and closes nothing.
    ended = std::exchange(connection_, Connection{});
    programInputs_.clear();
    previewInputs_.clear();
    availableOverlays_.clear();
    transitions_.clear();
    overlayStates_.clear();
    requestedOverlays_.clear();
  }
  // Cancelling and closing happen after the lock is released, on the local copy.
  if (ended.poll) ended.poll->cancel(true);
  if (ended.client) {
    // The connection's end arrives as the stream's completion, which emits the update.
    ended.client->close();
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
  }
  return true;
}

std::shared_ptr<VMixTcpClient> VMixSwitcher::currentClient() const {
  std::lock_guard lock(mutex_);
  // The returned copy shares ownership, so the client stays valid for the caller even if the
  // connection ends meanwhile.
  return connection_.client;
}

void VMixSwitcher::requireConnected() const {
  Switcher::requireConnected();
  if (!currentClient()) {
    // The check is const but has to correct the shown status, hence the cast.
    const_cast<VMixSwitcher*>(this)->setConnectionStatus(ConnectionStatus::DISCONNECTED);
    throw NotConnectedError("Not connected (client was null)");
  }
}

std::shared_ptr<VMixTcpClient> VMixSwitcher::requireClient() {
  requireConnected();
  auto client = currentClient();
  // The connection can end between the check above and this read, so the pointer is tested again.
  if (!client) {
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    throw NotConnectedError("Not connected (client was null)");
  }
  return client;
}

void VMixSwitcher::send(const std::string& line) {
  requireClient()->send(line);
}

void VMixSwitcher::sendFunction(const VMixFunction& function) {
  requireClient()->sendFunction(function);
}

// Blocks until vMix answers or the timeout passes, and throws on refusal, silence or a lost
// connection. The local pointer keeps the client alive during the wait.
void VMixSwitcher::carryOut(const VMixFunction& function) {
  auto client = requireClient();
  awaitReply(*client, client->callFunction(function), function.functionName);
}

void VMixSwitcher::awaitReply(VMixTcpClient& client, std::future<VMixResponse> reply, const std::string& functionName) {
  // The caller reports the failure; a refusal or silence that repeats at each retry is logged here once.
  auto fail = [this]<typename Error>(Error error) {
    commandFailures_.failed(error.what());
    throw error;
  };
  if (reply.wait_for(functionReplyTimeout_) != std::future_status::ready) {
    // Until a state reply shows that vMix has answered everything before it, the next FUNCTION reply would be
    // taken for this function's: ask for one now rather than at the next poll.
    try {
      client.send("XML");
    } catch (const NotConnectedError&) {
      // The connection ended; nothing is left to match.
    }
    fail(SwitcherTimeoutError("vMix did not answer " + functionName + " within " +
                              std::to_string(functionReplyTimeout_.count()) + " ms"));
  }
  VMixResponse answer;
  try {
    answer = reply.get();
  } catch (const SwitcherTimeoutError& error) {
    fail(SwitcherTimeoutError("vMix did not answer " + functionName + ": " + error.what()));
  } catch (const std::exception& error) {
    fail(SwitcherIoError("vMix did not answer " + functionName + ": " + error.what()));
  }
  if (answer.status == VMixResponseStatus::ERROR) {
    fail(SwitcherIoError("vMix refused " + functionName + (answer.response ? ": " + *answer.response : "")));
  }
  // Reached only after an answer that is no error, which ends the run of repeated failures.
  commandFailures_.recovered();
}

spdlog::level::level_enum VMixSwitcher::commandLineLevel() const {
  // While the same failure repeats, a command's own line belongs to it.
  return commandFailures_.count() > 0 ? spdlog::level::debug : spdlog::level::info;
}

std::vector<std::string> VMixSwitcher::getAvailableOverlays() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (auto overlay : availableOverlays_) texts.push_back(std::to_string(overlay));
  return texts;
}

std::vector<SwitcherInput> VMixSwitcher::getKnownInputs() const {
  auto address = addressOf(*properties());
  std::lock_guard lock(mutex_);
  // They outlive the connection, but are another mixer's once the address changes.
  if (address != inputsFrom_) return {};
  return knownInputs_;
}

std::vector<std::string> VMixSwitcher::getLiveInputs(LiveMode mode) const {
  std::lock_guard lock(mutex_);
  // Holds one entry at most, and none before the first state of a connection.
  return mode == LiveMode::PROGRAM ? programInputs_ : previewInputs_;
}

SwitcherRecordingState VMixSwitcher::getRecordingState() const {
  std::lock_guard lock(mutex_);
  return recording_ ? SwitcherRecordingState::RECORDING : SwitcherRecordingState::IDLE;
}

SwitcherStreamingState VMixSwitcher::getStreamingState() const {
  std::lock_guard lock(mutex_);
  return streaming_ ? SwitcherStreamingState::STREAMING : SwitcherStreamingState::IDLE;
}

bool VMixSwitcher::isAnyOverlayActive() const {
  auto relevant = properties()->relevantOverlays;
  std::lock_guard lock(mutex_);
  return std::any_of(relevant.begin(), relevant.end(), [this](std::int32_t overlay) {
    // Overlay 2 is looked up as "Overlay2", the channel name vMix reports. A channel not reported
    // yet counts as inactive.
    auto state = overlayStates_.find("Overlay" + std::to_string(overlay));
    return state != overlayStates_.end() && state->second.active;
  });
}

void VMixSwitcher::setLiveMode(const std::string& input, LiveMode mode) {
  // The id becomes part of a command line, so it is checked first, even before the connection.
  requireLineSafeId(input);
  requireConnected();
  if (mode == LiveMode::PREVIEW) {
    carryOut(VMixFunctions::previewInput(input, properties()->mixNumber));
  } else {
    programChange(input);
  }
}

void VMixSwitcher::programChange(const std::string& input) {
  // One snapshot serves the whole call, so mix and transition id come from the same configuration.
  auto props = properties();
  auto mix = props->mixNumber;
  auto id = props->transitionId;
  if (id == 0) {
    logger_.write(commandLineLevel(), "Sending atomic vMix program cut: input=%s, mix=%d", input, mix);
    carryOut(VMixFunctions::cutDirect(input, mix));
    return;
  }
  // The button is copied out under the lock, because carryOut() waits for vMix and must not hold
  // the mutex meanwhile.
  std::optional<VMixTransitionDefinition> button;
  {
    std::lock_guard lock(mutex_);
    if (auto found = transitions_.find(id); found != transitions_.end()) button = found->second;
  }
  if (!button) {
    logger_.warn("vMix transition %d is unavailable; cutting directly to input=%s, mix=%d", id, input, mix);
    carryOut(VMixFunctions::cutDirect(input, mix));
    return;
  }
  if (!isFunctionName(button->effect)) {
    logger_.warn(
        "vMix transition %d has the effect '%s', which is no function name; cutting directly to "
        "input=%s, mix=%d",
        id, button->effect, input, mix);
    carryOut(VMixFunctions::cutDirect(input, mix));
    return;
  }
  logger_.write(commandLineLevel(),
                "Sending atomic vMix program transition: input=%s, mix=%d, transition=%s, duration=%dms", input, mix,
                button->effect, static_cast<long long>(button->durationMillis));
  // Calls the effect by name instead of pressing the button, since this form can name the input.
  // Button 4 with "Merge" and 2000 gives the function Merge with Duration 2000.
  carryOut(VMixFunctions::transition(button->effect, button->durationMillis, input, mix));
}

void VMixSwitcher::triggerTransition() {
  requireConnected();
  auto props = properties();
  logger_.info("Properties: %s", props->toString());
  if (props->transitionId != 0) {
    // Names no input, unlike programChange(). An id outside 1 to 4 is turned into 1 by the
    // builder.
    carryOut(VMixFunctions::triggerTransitionButton(props->transitionId, props->mixNumber));
  } else {
    logger_.warn("No transition set, cutting without transition");
    carryOut(VMixFunctions::cut(props->mixNumber));
  }
}

void VMixSwitcher::runFunction(const VMixFunction& function) {
  // Does not wait for the answer, so a refusal by vMix is not thrown to the caller.
  sendFunction(function);
}

void VMixSwitcher::setRecording(bool on) {
  setOutput(on ? "StartRecording" : "StopRecording");
}

void VMixSwitcher::setStreaming(bool on) {
  setOutput(on ? "StartStreaming" : "StopStreaming");
}

void VMixSwitcher::setOutput(const std::string& functionName) {
  // One client serves all three steps, so the function, the state request and the awaited reply
  // belong to the same connection.
  auto client = requireClient();
  auto reply = client->callFunction({functionName, {}});
  // The state is asked for at once, as before; vMix answers the function first.
  client->send("XML");
  awaitReply(*client, std::move(reply), functionName);
}

void VMixSwitcher::onResponse(std::uint64_t generation, const VMixResponse& reply) {
  {
    std::lock_guard lock(mutex_);
    if (connection_.generation != generation) return;  // an earlier connection's last words
  }
  try {
    TAVO_LOG_DEBUG(logger_, "Received response: %s", reply.toString());
    if (reply.command == "XML") {
      handleStateReply(reply);
    } else if (reply.command == "TALLY") {
      if (reply.status == VMixResponseStatus::OK) {
        // A tally event is used only as a sign that something changed; programme and preview are
        // taken from the state requested here.
        if (auto client = currentClient()) client->send("XML");
      } else {
        logger_.warn("Responded with failure to TALLY command: %s", reply.toString());
      }
    } else if (reply.command == "ACTS") {
      if (reply.status == VMixResponseStatus::OK && reply.response) {
        // The overlay event carries its new value itself, so it is published without asking for a
        // state.
        if (updateOverlayState(reply)) pushUpdate();
      } else {
        logger_.warn("Responded with failure to ACTS command: %s", reply.toString());
      }
    }
  } catch (const std::exception& error) {
    // One odd reply must not end the reading while the switcher still shows connected.
    logger_.error("Failed to handle vMix reply %s: %s", reply.toString(), error.what());
  }
}

void VMixSwitcher::onEnd(std::uint64_t generation) {
  // The end of an earlier connection leaves a newer one alone; after disconnect() it only reports the change.
  if (!endConnection(generation)) {
    if (!currentClient()) pushUpdate();
    return;
  }
  logger_.info("TCP stream was closed, closing VMix controller...");
  pushUpdate();
}

void VMixSwitcher::handleStateReply(const VMixResponse& reply) {
  if (!reply.data) {
    logger_.warn("Failed to parse state: %s: no data", reply.toString());
    return;
  }
  // Everything is read from the document before any member changes, so an unreadable state leaves
  // the previous picture in place.
  std::optional<VMixStateParser> parser;
  try {
    parser.emplace(*reply.data);
  } catch (const std::exception& error) {
    logger_.warn("Failed to parse state: %s: %s", reply.toString(), error.what());
    return;
  }
  auto props = properties();
  auto mix = props->mixNumber;
  std::vector<std::string> preview;
  if (auto input = parser->getPreviewInput(mix)) preview.push_back(*input);
  std::vector<std::string> program;
  if (auto input = parser->getActiveInput(mix)) program.push_back(*input);
  auto inputs = parser->getInputs();
  auto overlays = parser->getAvailableOverlays();
  std::map<std::int32_t, VMixTransitionDefinition> transitions;
  // If a button number occurs twice, the later definition wins.
  for (auto& definition : parser->getTransitions()) transitions[definition.number] = definition;
  auto recording = parser->isRecording();
  auto streaming = parser->isStreaming();

  // The configuration is reduced first, so the request below reads a list that holds available
  // overlays only.
  removeUnavailableRelevantOverlays(overlays);
  requestRelevantOverlayStates(overlays);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // States arrive at every poll, so the lists are compared with the stored ones and logged only
    // when they differ.
    changed = inputs != knownInputs_ || overlays != availableOverlays_ || transitions != transitions_;
  }
  if (changed) {
    logger_.info("vMix state changed: inputs=%s, overlays=%s, transitions=%s", listText(inputs), listText(overlays),
                 mapText(transitions));
  }
  {
    std::lock_guard lock(mutex_);
    previewInputs_ = std::move(preview);
    programInputs_ = std::move(program);
    knownInputs_ = inputs;
    // Written under the same lock as the inputs, so getKnownInputs() never pairs a list with
    // another address.
    inputsFrom_ = addressOf(*props);
    availableOverlays_ = overlays;
    transitions_ = transitions;
    recording_ = recording;
    streaming_ = streaming;
  }
  pushUpdate();
}

void VMixSwitcher::removeUnavailableRelevantOverlays(const std::vector<std::int32_t>& available) {
  auto props = properties();
  std::vector<std::int32_t> kept;
  std::vector<std::int32_t> unavailable;
  for (auto overlay : props->relevantOverlays) {
    bool listed = std::find(available.begin(), available.end(), overlay) != available.end();
    (listed ? kept : unavailable).push_back(overlay);
  }
  if (unavailable.empty()) return;
  logger_.warn("Removing unavailable relevant vMix overlays from configuration: %s", listText(unavailable));
  // Others may hold the current properties, so a changed copy replaces them. With overlays 1 and 3
  // configured and 1, 2 and 4 available, the copy keeps only 1.
  auto reduced = std::make_shared<VMixProperties>(*props);
  reduced->relevantOverlays = std::move(kept);
  setProperties(std::move(reduced));
}

void VMixSwitcher::requestRelevantOverlayStates(const std::vector<std::int32_t>& available) {
  auto relevant = properties()->relevantOverlays;
  std::vector<std::int32_t> taken;
  std::shared_ptr<VMixTcpClient> client;
  {
    std::lock_guard lock(mutex_);
    client = connection_.client;
    if (!client) return;
    for (auto overlay : relevant) {
      if (std::find(available.begin(), available.end(), overlay) == available.end()) continue;
      // insert() reports true only the first time, so each overlay is requested once per
      // connection; endConnection() empties the set. With 1 and 2 configured, the first state
      // takes both and the next takes none.
      if (requestedOverlays_.insert(overlay).second) taken.push_back(overlay);
    }
  }
  if (taken.empty()) return;
  executor().schedule(
      [this, weak = std::weak_ptr<VMixTcpClient>(client), taken, post = events_.poster()] {
        // Hop to the event thread, where the driver is known to be alive.
        post([this, weak, taken] {
          auto client = weak.lock();
          // After a reconnect during the delay the current client is a different one, and that
          // connection makes its own request.
          if (!client || client != currentClient()) return;
          try {
            for (auto overlay : taken) client->requestOverlayState(overlay);
          } catch (const std::exception& error) {
            logger_.warn("Failed to request vMix overlay states: %s", error.what());
          }
        });
      },
      kOverlayRequestDelay);
}

bool VMixSwitcher::updateOverlayState(const VMixResponse& reply) {
  // "Overlay2 5 1" means that input 5 is on in channel 2, and "Overlay2 0" that the channel is
  // off. The input is optional and the last digit is the state.
  static const std::regex pattern(R"((Overlay\d+)(?: (\d+))? ([01]))");
  std::smatch match;
  // The caller has checked that a response text is present.
  const auto& text = *reply.response;
  if (!std::regex_match(text, match, pattern)) {
    TAVO_LOG_DEBUG(logger_, "Received unknown ACTS response: %s", reply.toString());
    return false;
  }
  bool active = match[3] == "1";
  std::optional<std::int32_t> input;
  if (match[2].matched) {
    std::int32_t value = 0;
    auto digits = match[2].str();
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pattern allows any number of digits, so a number too large for 32 bits is caught here.
    if (error != std::errc() || end != digits.data() + digits.size()) {
      logger_.warn("Received an ACTS response whose input does not fit: %s", reply.toString());
      return false;
    }
    input = value;
  }
  // "Overlay2 1" fits the pattern but does not say what is shown, so the channel keeps its former
  // state.
  if (active && !input) {
    logger_.warn("Received active ACTS response without an input index: %s", reply.toString());
    return false;
  }
  auto channel = match[1].str();
  {
    std::lock_guard lock(mutex_);
    // An inactive channel is stored without an input, even if the event named one, as "Overlay2 5
    // 0" does.
    overlayStates_[channel] = OverlayState{active, active ? input : std::nullopt};
  }
  logger_.info("Overlay state changed: channel=%s, active=%s, input=%s", channel, active ? "true" : "false",
               input && active ? std::to_string(*input) : std::string("null"));
  return true;
}

void registerVMixSwitcher(RegisteredSwitcherFactory& factory) {
  // Each call of the factory function makes a separate switcher with the executor, mode and io of
  // its context.
  factory.registerDriver(SwitcherDriver::V_MIX, [](const SwitcherContext& context) {
    return std::make_shared<VMixSwitcher>(context.executor, context.devMode, context.io);
  });
}

}  // namespace tavo::switcher::vmix
