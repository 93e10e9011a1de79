/*
 * Folds the companion's events into a guarded picture of the mixer and turns cuts, recording and
 * streaming requests into companion commands. An event passes the generation check in onEvent,
 * changes the picture in apply(), and after the lock is released may trigger the initial requests
 * and an update to subscribers. The picture follows what the mixer reports, so sending a command
 * does not change it. Companion commands are written without holding the lock, because a write can
 * block; callers hold a shared pointer that keeps the controller alive meanwhile.
 */
#include "switcher/atem/atem_switcher.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "switcher/switcher_errors.h"

namespace tavo::switcher {
namespace {

// An input descriptor that is no decimal 32-bit integer.
struct NotAnInteger : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// std::from_chars accepts a minus sign but no plus, so one leading plus is removed by hand: "+5"
// gives 5. Empty text, "++5", "5a" and 2147483648, which is one above the range, all throw.
std::int32_t parseDescriptor(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end must be the end of the text, or "3a" would pass as 3. The empty check comes before
  // front(), which needs a character.
  if (digits.empty() || digits.front() == '+' || error != std::errc() || end != digits.data() + digits.size()) {
    throw NotAnInteger("For input string: \"" + std::string(text) + "\"");
  }
  return value;
}

// For the log only: strings go in as they are, other items through toString(), so {"3", "4"}
// becomes "[3, 4]".
template <typename T>
std::string listText(const std::vector<T>& items) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ", ";
    if constexpr (std::is_same_v<T, std::string>) {
      text += item;
    } else {
      text += item.toString();
    }
  }
  return text + "]";
}

}  // namespace

AtemSwitcher::AtemSwitcher(runtime::ScheduledExecutor& executor, bool devMode, std::string runtimeFolder,
                           SwitcherIo& io, Locator locate)
    : TypedSwitcher(executor, devMode), runtimeFolder_(std::move(runtimeFolder)), io_(io), locate_(std::move(locate)) {}

// By now the weak pointers held by the callbacks no longer lock, so a late event cannot reach the
// half-destroyed driver.
AtemSwitcher::~AtemSwitcher() {
  close();
}

// Failures are logged and not passed on, which the destructor relies on: an exception leaving it
// would end the process.
void AtemSwitcher::close() {
  try {
    disconnect();
  } catch (const std::exception& error) {
    logger_.error("Failed to close ATEM: %s", error.what());
  }
}

void AtemSwitcher::connect() {
  bool connected = false;
  {
    core::MutexLock lock(mutex_);
    connected = controller_ != nullptr;
  }
  // disconnect() takes the lock itself, hence the separate block above. The old connection is
  // dropped before the new address is checked.
  if (connected) disconnect();
  auto props = properties();
  // The address travels as one command line: a line break would smuggle in a command of its own.
  if (props->ip.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("The ATEM address must not contain line breaks");
  }
  auto location = locate_ ? locate_()
                          : atem::resolveCompanion(devMode(), runtimeFolder_, std::filesystem::current_path(),
                                                   atem::hostSystemName());
  // This throws if the program cannot be launched. It comes before the fields are touched, so a
  // failed launch leaves the driver plainly disconnected.
  auto controller = std::make_shared<atem::AtemController>(io_, location);
  std::uint64_t generation = 0;
  {
    // Number and controller are stored together and before start(), or the first events would
    // carry a generation that onEvent does not yet accept. From a fresh driver, connect gives 1,
    // disconnect 2 and the next connect 3, so a late event tagged 1 is dropped.
    core::MutexLock lock(mutex_);
    generation = ++generation_;
    controller_ = controller;
  }
  // The callbacks must not keep the driver alive. This needs a driver owned by a shared_ptr:
  // otherwise the weak pointer is empty and no event would arrive.
  std::weak_ptr<AtemSwitcher> weak = weak_from_this();
  controller->start({
      .onEvent =
          [weak, generation](const atem::AtemEvent& event) {
            if (auto self = weak.lock()) self->onEvent(generation, event);
          },
      .onEnd =
          [weak, generation](std::exception_ptr failure) {
            if (auto self = weak.lock()) self->onEnd(generation, failure);
          },
  });
  logger_.info("Connecting to ATEM switcher at %s", props->ip);
  // This only sends the request. The status turns to CONNECTED when the companion's event says so,
  // which may be after this method has returned.
  controller->connect(props->ip);
}

void AtemSwitcher::disconnect() {
  std::shared_ptr<atem::AtemController> controller;
  {
    core::MutexLock lock(mutex_);
    if (!controller_) return;
    // Moving the pointer out leaves controller_ null, so later commands are refused at once, and
    // lets close() run without the lock.
    controller = std::move(controller_);
    // The end that close() brings about now carries an old number, so onEnd ignores it and a
    // wanted disconnect is not logged as a lost companion.
    ++generation_;
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    // Only what depends on the live connection is cleared. Model, keyer states, recording and
    // streaming keep their last values.
    availableInputs_.clear();
    programInputs_.clear();
    previewInputs_.clear();
  }
  logger_.info("Disconnecting from ATEM switcher");
  try {
    controller->close();
  } catch (const std::exception& error) {
    // The companion is killed all the same; a dead one must not block the next connect.
    logger_.warn("The ATEM companion did not take its exit: %s", error.what());
  }
}

void AtemSwitcher::onEvent(std::uint64_t generation, const atem::AtemEvent& event) {
  bool requestState = false;
  bool changed = false;
  std::shared_ptr<atem::AtemController> controller;
  {
    // Check and change share one lock, so a disconnect cannot slip in between and have its cleared
    // lists filled again by an old event.
    core::MutexLock lock(mutex_);
    if (generation != generation_) return;
    changed = apply(event, requestState);
    controller = controller_;
  }
  if (requestState && controller) requestInitialState(controller);
  // Pushed without the lock, as a subscriber that reads the picture through the getters needs that
  // same lock.
  if (changed) pushUpdate();
}

// Takes the current generation, so a scripted event counts as current even when no companion was
// ever started. In that case controller_ is null and the initial requests are skipped.
void AtemSwitcher::handleSwitcherEvent(const atem::AtemEvent& event) {
  std::uint64_t generation = 0;
  {
    core::MutexLock lock(mutex_);
    generation = generation_;
  }
  onEvent(generation, event);
}

// Reached when the companion ends by itself. Whichever of this and disconnect() gets the lock
// first takes the controller; the other finds the number changed and does nothing. A null failure
// means an ordinary end and is logged as a warning.
void AtemSwitcher::onEnd(std::uint64_t generation, std::exception_ptr failure) {
  std::shared_ptr<atem::AtemController> ended;
  {
    core::MutexLock lock(mutex_);
    if (generation != generation_ || !controller_) return;
    ended = std::move(controller_);
    ++generation_;
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    availableInputs_.clear();
    programInputs_.clear();
    previewInputs_.clear();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      logger_.error("Failure in atem events: %s", error.what());
    }
  } else {
    logger_.warn("The ATEM companion has ended");
  }
  pushUpdate();
  // `ended` goes here and reaps the companion.
}

// The result tells onEvent whether subscribers need an update, so repeated values and events of
// another M/E block return false. Error events are logged and change nothing.
bool AtemSwitcher::apply(const atem::AtemEvent& event, bool& requestState) {
  auto props = properties();
  if (auto* connection = std::get_if<atem::ConnectionEvent>(&event)) {
    return applyConnection(connection->status, requestState);
  }
  if (auto* tally = std::get_if<atem::TallyEvent>(&event)) return applyTally(*tally, props->meIndex);
  if (auto* inputs = std::get_if<atem::AvailableInputsEvent>(&event)) {
    if (inputs->inputs == availableInputs_) return false;
    availableInputs_ = inputs->inputs;
    logger_.info("Available inputs: %s", listText(availableInputs_));
    return true;
  }
  if (auto* recording = std::get_if<atem::RecordingEvent>(&event)) {
    if (recording->recordingState == recordingState_) return false;
    logger_.info("Recording state: %s", std::string(toString(recording->recordingState)));
    recordingState_ = recording->recordingState;
    return true;
  }
  if (auto* streaming = std::get_if<atem::StreamingEvent>(&event)) {
    if (streaming->streamingState == streamingState_) return false;
    logger_.info("Streaming state: %s", std::string(toString(streaming->streamingState)));
    streamingState_ = streaming->streamingState;
    return true;
  }
  if (auto* model = std::get_if<atem::ModelInfoEvent>(&event)) return applyModel(*model);
  if (auto* keyer = std::get_if<atem::KeyOnAirEvent>(&event)) {
    if (keyer->meIndex != props->meIndex) return false;
    auto previous = keyerOnAir_.find(keyer->keyerId);
    // The first report of a keyer only records it.
    bool changed = previous != keyerOnAir_.end() && previous->second != keyer->onAir;
    // Written after the comparison, because previous points at the entry that this line
    // overwrites. A keyer first reported on air gives false, and its later report of off air gives
    // true.
    keyerOnAir_[keyer->keyerId] = keyer->onAir;
    return changed;
  }
  if (auto* error = std::get_if<atem::ErrorEvent>(&event)) {
    logger_.error("AtemError: %s", error->errorMsg);
    return false;
  }
  return false;
}

// The initial requests are due only while the input list is empty. A passing RECONNECT keeps the
// list, so the CONNECTED after it asks for nothing; a DISCONNECTED clears it, so the next
// CONNECTED asks again.
bool AtemSwitcher::applyConnection(ConnectionStatus status, bool& requestState) {
  if (status == getConnectionStatus()) return false;
  setConnectionStatus(status);
  if (availableInputs_.empty() && status == ConnectionStatus::CONNECTED) {
    requestState = true;
  } else if (status == ConnectionStatus::DISCONNECTED) {
    availableInputs_.clear();
    programInputs_.clear();
    previewInputs_.clear();
  }
  return true;
}

// The order of the inputs counts: {4, 3} after {3, 4} is a change and is pushed.
bool AtemSwitcher::applyTally(const atem::TallyEvent& event, std::int32_t meIndex) {
  if (event.meIndex != meIndex) return false;
  std::vector<std::string> ids;
  for (auto index : event.cameraIndices) ids.push_back(std::to_string(index));
  auto& bus = event.liveMode == LiveMode::PROGRAM ? programInputs_ : previewInputs_;
  if (bus == ids) return false;
  bus = std::move(ids);
  logger_.info(event.liveMode == LiveMode::PROGRAM ? "Program inputs: %s" : "Preview inputs: %s", listText(bus));
  return true;
}

// Brings the PiP list in line with the number of keyers the mixer has. It reports a change even
// when the same model is announced again.
bool AtemSwitcher::applyModel(const atem::ModelInfoEvent& event) {
  logger_.info("Model info: %s, keyers: %d", event.modelName, event.keyerCount);
  modelInfo_ = ModelInfo{event.modelName, event.keyerCount};
  // A new record rather than an edit: readers may hold the old one.
  auto reconciled = std::make_shared<AtemProperties>(*properties());
  auto& list = reconciled->pipConfigList;
  // A negative count is taken as 0, since converting it to size_t would give a huge number.
  auto count = static_cast<std::size_t>(std::max(event.keyerCount, 0));
  if (count < list.size()) {
    logger_.warn("Removing PiP configurations for non-existing keyers");
    std::erase_if(list, [&](const PiPConfig& pip) { return pip.keyerIndex >= event.keyerCount; });
  } else if (list.size() < count) {
    logger_.info("Adding default PiP configurations for missing keyers");
    // Numbering goes on from the list's length: two entries and a count of 4 add keyers 2 and 3.
    // Their background of -1 means none is configured, so cuts leave those keyers alone.
    for (auto i = static_cast<std::int32_t>(list.size()); i < event.keyerCount; ++i) list.push_back({i, -1});
    logger_.info("Updated PiP configurations: %s", listText(list));
  }
  Switcher::setProperties(std::move(reconciled));
  return true;
}

// Called from event handling, where no caller could act on an error, so failures are only logged.
// The first failed write skips the remaining requests.
void AtemSwitcher::requestInitialState(const std::shared_ptr<atem::AtemController>& controller) {
  try {
    logger_.info("Updating programs and previews");
    controller->sendCommand("updateState");
    logger_.info("Updating available inputs");
    controller->updateAvailableInputs();
    logger_.info("Getting model info");
    controller->sendCommand("getModelInfo");
  } catch (const std::exception& error) {
    logger_.error("Failed to update available inputs count and programs and previews: %s", error.what());
  }
}

std::vector<SwitcherInput> AtemSwitcher::getKnownInputs() const {
  core::MutexLock lock(mutex_);
  auto inputs = availableInputs_;
  // Ids count from 0 and names from 1, so keyer 0 is "K0", called "Keyer 1". Until a model is
  // known the count is -1 and the loop adds nothing.
  for (std::int32_t k = 0; k < modelInfo_.keyerCount; ++k) {
    inputs.push_back({"K" + std::to_string(k), "Keyer " + std::to_string(k + 1), InputType::UPSTREAM_KEY});
  }
  return inputs;
}

// With input 4 on programme and keyer 1 on air the answer is {"K1"} alone. Several keyers come in
// ascending order, as the map is sorted.
std::vector<std::string> AtemSwitcher::getLiveInputs(LiveMode mode) const {
  core::MutexLock lock(mutex_);
  if (mode != LiveMode::PROGRAM) return previewInputs_;
  std::vector<std::string> keyers;
  for (const auto& [keyer, onAir] : keyerOnAir_) {
    if (onAir) keyers.push_back("K" + std::to_string(keyer));
  }
  // A keyer on air is the shot on programme, whatever lies beneath it.
  return keyers.empty() ? programInputs_ : keyers;
}

ModelInfo AtemSwitcher::getModelInfo() const {
  core::MutexLock lock(mutex_);
  return modelInfo_;
}

SwitcherRecordingState AtemSwitcher::getRecordingState() const {
  core::MutexLock lock(mutex_);
  return recordingState_;
}

SwitcherStreamingState AtemSwitcher::getStreamingState() const {
  core::MutexLock lock(mutex_);
  return streamingState_;
}

// The returned pointer keeps the controller alive through the command, even if another thread
// disconnects meanwhile. The check is needed besides requireConnected(), since the companion may
// end between the two.
std::shared_ptr<atem::AtemController> AtemSwitcher::requireController() const {
  core::MutexLock lock(mutex_);
  if (!controller_) throw NotConnectedError();
  return controller_;
}

void AtemSwitcher::setLiveMode(const std::string& input, LiveMode mode) {
  logger_.info("Changing program input (%s) to %s", std::string(toString(mode)), input);
  requireConnected();
  auto controller = requireController();
  auto props = properties();
  try {
    // Only a capital K marks a keyer; "k1" goes on to the number parser and is refused there.
    if (!input.empty() && input.front() == 'K') {
      handleKeyerLiveModeChange(*controller, input, mode);
      return;
    }
    // Done for a preview cut as well. A keyer left on air would still be what getLiveInputs
    // reports for programme, whatever input was cut.
    deactivateConfiguredKeyers(*controller, *props);
    auto number = parseDescriptor(input);
    if (mode == LiveMode::PROGRAM) {
      controller->changeProgramInput(number, props->meIndex);
    } else {
      controller->changePreviewInput(number, props->meIndex);
    }
  } catch (const NotAnInteger&) {
    throw std::invalid_argument("Input descriptor must be an integer.");
  } catch (const std::exception& error) {
    logger_.error("Failed to change %s input to %s: %s", std::string(toString(mode)), input, error.what());
    throw;  // the caller learns that the mixer did not take the cut
  }
}

// Entries without a background are skipped: {0, 5} and {1, -1} write a single line, for keyer 0.
// One failed keyer does not stop the others as long as the companion still takes commands.
void AtemSwitcher::deactivateConfiguredKeyers(atem::AtemController& controller, const AtemProperties& props) {
  for (const auto& pip : props.pipConfigList) {
    if (pip.backgroundInputId < 0) continue;
    try {
      controller.setUpstreamKeyerOnAir(pip.keyerIndex, props.meIndex, false);
    } catch (const SwitcherIoError& error) {
      logger_.error("Failed to deactivate keyer %d: %s", pip.keyerIndex, error.what());
      // The companion was ended by it and takes no cut either: the cut fails for this reason, not a later one.
      if (!controller.takesCommands()) throw;
    }
  }
}

void AtemSwitcher::handleKeyerLiveModeChange(atem::AtemController& controller, const std::string& input,
                                             LiveMode mode) {
  logger_.info("Handling keyer live mode change for %s to %s", input, std::string(toString(mode)));
  auto keyer = parseDescriptor(std::string_view(input).substr(1));
  auto keyerCount = getModelInfo().keyerCount;
  // Before a model is known the count is -1, so every index is refused. With one keyer, "K7" fails
  // with index 7.
  if (keyer < 0 || keyer >= keyerCount) throw std::invalid_argument("Invalid keyer index: " + std::to_string(keyer));
  auto props = properties();
  auto pip = std::find_if(props->pipConfigList.begin(), props->pipConfigList.end(),
                          [&](const PiPConfig& config) { return config.keyerIndex == keyer; });
  if (pip == props->pipConfigList.end()) {
    throw std::invalid_argument("No PiP configuration found for keyer index: " + std::to_string(keyer));
  }
  // Both buses change the programme: PROGRAM puts the keyer on air over its background, PREVIEW takes it off.
  controller.changeProgramInput(pip->backgroundInputId, props->meIndex);
  controller.setUpstreamKeyerOnAir(keyer, props->meIndex, mode == LiveMode::PROGRAM);
}

// recordingState_ is left alone here and moves when the companion reports the new state. A failed
// write is logged and passed on to the caller.
void AtemSwitcher::setRecording(bool on) {
  logger_.info("Setting recording to %s", on ? "true" : "false");
  requireConnected();
  try {
    requireController()->setRecording(on);
  } catch (const SwitcherIoError& error) {
    logger_.error("Failed to set recording to %s: %s", on ? "true" : "false", error.what());
    throw;
  }
}

// Works as setRecording does: the shown state waits for the streaming event.
void AtemSwitcher::setStreaming(bool on) {
  logger_.info("Setting streaming to %s", on ? "true" : "false");
  requireConnected();
  try {
    requireController()->setStreaming(on);
  } catch (const SwitcherIoError& error) {
    logger_.error("Failed to set streaming to %s: %s", on ? "true" : "false", error.what());
    throw;
  }
}

void registerAtemSwitcher(RegisteredSwitcherFactory& factory) {
  // make_shared is required here, as connect() relies on weak_from_this(). The I/O object is kept
  // by reference and must outlive the switcher; the locator stays at its default.
  factory.registerDriver(SwitcherDriver::ATEM, [](const SwitcherContext& context) {
    return std::make_shared<AtemSwitcher>(context.executor, context.devMode, context.runtimeFolder, context.io);
  });
}

}  // namespace tavo::switcher
