/*
 * Runs automatic cutting: events become variables, speakers and stage cameras, and a state machine
 * decides from them which input to cut to. notify() records and sends an event on the caller's
 * thread and posts its handling to work_, where dispatch() picks the handler; handlers store the
 * new fields before they let the machine decide. start() creates a machine and its Cell, stop()
 * drops them. mutex_ serialises start, stop and configuration changes and is taken before
 * fieldsMutex_, which guards the fields, and historyMutex_, which guards the history.
 */
#include "autocut/service/deciding_auto_cut_service.h"

#include "autocut/service/auto_cut_state_records.h"
#include "autocut/statemachine/shots.h"
#include "core/java_text.h"
#include "devices/errors.h"
#include "live/gui_update.h"
#include "presets/active_preset.h"
#include "runtime/errors.h"

namespace tavo::autocut {
namespace {

template <typename T>
bool sameElements(const std::vector<T>& a, const std::vector<T>& b) {
  // Order counts: the same speakers in another order are a change.
  return a == b;
}

}  // namespace

DecidingAutoCutService::DecidingAutoCutService(Collaborators collaborators)
    : c_(collaborators), work_(c_.scheduler, c_.worker) {
  // Subscribes for the whole life of the service, not per run, so the last input and overlay state
  // are tracked while automatic cutting is stopped.
  followProgramme();
}

DecidingAutoCutService::~DecidingAutoCutService() {
  // Posted tasks and subscriptions use this, so they must end before the fields are destroyed.
  shutdown();
}

void DecidingAutoCutService::shutdown() {
  {
    std::lock_guard lock(cutMutex_);
    // The source of new work goes first, then the worker is closed, then what its tasks use.
    cutSubscription_.cancel();
  }
  running_.complete();
  work_.close();  // drops what has not started, waits for the running task unless called from it
  // Taken only after the worker has closed: close() waits for the running task, and that task may
  // itself need fieldsMutex_.
  std::lock_guard lock(fieldsMutex_);
  stateSubscription_.cancel();
  if (readinessTimer_) readinessTimer_->cancel(false);
  if (run_.machine) run_.machine->close();
}

// Tasks run later and their failure does not reach the caller. Whatever a task relies on may have
// changed by then, which is why posted tasks check again whether a machine is running.
void DecidingAutoCutService::post(std::function<void()> task) {
  try {
    // A failing task is logged and the next one runs.
    work_.execute([this, task = std::move(task)] {
      try {
        task();
      } catch (const std::exception& e) {
        logger_.error(e, "Automatic cutting failed");
      }
    });
  } catch (const runtime::RejectedError&) {
    // shut down: nothing is handled any more
  }
}

// --- fields ---

std::shared_ptr<StateMachine> DecidingAutoCutService::machine() const {
  std::lock_guard lock(fieldsMutex_);
  // The copied pointer keeps the machine alive for the caller even if stop() drops it meanwhile.
  return run_.machine;
}

DecidingAutoCutService::Run DecidingAutoCutService::run() const {
  std::lock_guard lock(fieldsMutex_);
  // Machine and cell are read under one lock, so they belong to the same start. Separate reads
  // could pair a new machine with an old cell.
  return run_;
}

bool DecidingAutoCutService::isRunning() const {
  // stop() empties run_ before it closes the machine, so this turns false at the beginning of a
  // stop.
  return machine() != nullptr;
}

Variables DecidingAutoCutService::variables() const {
  std::lock_guard lock(fieldsMutex_);
  // Getters return copies, so callers work without the lock; two getters called in a row may show
  // different moments.
  return variables_;
}

AutoCutConfig DecidingAutoCutService::config() const {
  std::lock_guard lock(fieldsMutex_);
  return config_;
}

std::vector<Speaker> DecidingAutoCutService::speakers() const {
  std::lock_guard lock(fieldsMutex_);
  return speakers_;
}

std::vector<StageCam> DecidingAutoCutService::stageCams() const {
  std::lock_guard lock(fieldsMutex_);
  return stageCams_;
}

void DecidingAutoCutService::setSpeakers(std::vector<Speaker> speakers) {
  std::lock_guard lock(fieldsMutex_);
  speakers_ = std::move(speakers);
}

void DecidingAutoCutService::setStageCams(std::vector<StageCam> stageCams) {
  std::lock_guard lock(fieldsMutex_);
  stageCams_ = std::move(stageCams);
}

// Returns the values from before the change so that handlers can tell whether anything differs.
// The callback runs under fieldsMutex_ and should stay a plain assignment: the getters take the
// same lock.
Variables DecidingAutoCutService::changeVariables(const std::function<void(Variables&)>& change) {
  std::lock_guard lock(fieldsMutex_);
  auto replaced = variables_;
  change(variables_);
  return replaced;
}

// --- history and sending ---

void DecidingAutoCutService::append(AutoCutEventPtr event) {
  std::lock_guard lock(historyMutex_);
  history_.push_back(std::move(event));
  // One event is added per call, so dropping one is enough to keep the limit.
  if (history_.size() > kMaxHistoryLength) history_.pop_front();
}

std::vector<AutoCutEventPtr> DecidingAutoCutService::getReadonlyHistory() const {
  std::lock_guard lock(historyMutex_);
  // A copy of the pointers, so the list a caller holds is unaffected by later events.
  return {history_.begin(), history_.end()};
}

void DecidingAutoCutService::send(const AutoCutEvent& event) {
  c_.stateStreaming.sendState(fromAutoCutEvent(event));
}

void DecidingAutoCutService::clearHistory() {
  std::lock_guard lock(mutex_);
  {
    std::lock_guard history(historyMutex_);
    history_.clear();
  }
  c_.guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::AUTO_CUT_UPDATED));
}

// --- start and stop ---

void DecidingAutoCutService::start() {
  std::lock_guard lock(mutex_);
  if (isRunning()) throw devices::IllegalStateError("AutoCut is already running");
  logger_.info("Starting AutoCut...");
  // No machine is set yet, so this refreshes the speakers and the two speaker variables and
  // returns before it would update one.
  handlePersonTrackingChanged();
  if (getCurrentPresentationCutState() != detection::VideoCutState::BLACK) {
    logger_.info("Setting presentation content to true");
    changeVariables([](Variables& v) { v.presentationContent = true; });
  }
  auto config = c_.configService.getConfigWithAvailableStates();
  {
    std::lock_guard fields(fieldsMutex_);
    config_ = config;
  }
  // Starts from the shot the switcher shows now; the audience shot stands in when that input maps
  // to no state.
  StatePtr initial = c_.bridge.getStateFromSwitcherInput();
  if (!initial) initial = AudienceState::make();
  // Collected again because refreshSpeakers() reads config_, which was replaced just above; the
  // earlier call still used the previous configuration.
  setSpeakers(refreshSpeakers());
  setStageCams(c_.registry.collectStageCams());
  c_.shotScheduler.reset();

  logger_.info("Starting state machine with initial state %s", initial->toString());
  logger_.info("Initial variables: %s", variables().toString());
  logger_.info("Initial config: %s", config.toString());
  logger_.info("Initial speakers: %s", core::textOf(speakers()));
  logger_.info("Initial stageCams: %s", core::textOf(stageCams()));

  // Remembers the input this run last cut to. A new cell for each start means that an input left
  // from an earlier run cannot suppress the first cut.
  auto cell = std::make_shared<Cell>();
  auto machine = std::make_shared<StateMachine>(
      work_, c_.random, initial, variables(), config, speakers(), stageCams(),
      [this](const State& state) { return programTimeOverride(state); },
      [this, cell](const StatePtr& state) { return switchToStateIfNeeded(state, *cell); }, c_.stopwatch);
  {
    std::lock_guard fields(fieldsMutex_);
    // Must be set before the two updates that follow: both look the machine up through run_.
    // Without it updateMachine() would do nothing and updateShotScheduler() would log an error.
    run_ = {machine, cell};
  }
  updateMachine();
  // Installed after the first update, so the lines of that first decision are not sent.
  machine->setDecisionLog([this](const std::string& line) { send(DebugEvent(line)); });
  updateShotScheduler();
  {
    std::lock_guard history(historyMutex_);
    // Cleared and refilled under one lock, without append(), so a reader does not find the history
    // empty in between.
    history_.clear();
    history_.push_back(std::make_shared<StateEvent>(true));
  }
  // Delivery is queued on work_, as onStatePair() requires. The lock is taken afterwards for the
  // assignment alone, so it is not held while subscribing.
  auto subscription = machine->stateStream().subscribe([this](const StatePair& pair) { onStatePair(pair); },
                                                       runtime::Delivery::queued(&work_));
  {
    std::lock_guard fields(fieldsMutex_);
    stateSubscription_ = std::move(subscription);
  }
  // On the worker, as every cut: the caller (a request) does not wait for the switcher.
  post([this, initial, cell] {
    // A stop, or a stop and a new start, may come before this task; the cell then differs and the
    // outdated cut is skipped.
    if (run().cell == cell) switchToStateIfNeeded(initial, *cell);
  });
  c_.guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::AUTO_CUT_UPDATED));
  send(StateEvent(true));
  // Published last, when machine, history and subscription are in place for whoever reacts to it.
  running_.publish(true);
}

void DecidingAutoCutService::stop() {
  std::lock_guard lock(mutex_);
  logger_.info("Shutting down AutoCut...");
  std::shared_ptr<StateMachine> machine;
  {
    std::lock_guard fields(fieldsMutex_);
    // Taking the machine out under the lock makes isRunning() false at once; closing it happens
    // outside, so fieldsMutex_ is not held meanwhile.
    machine = std::exchange(run_, {}).machine;
  }
  if (machine) machine->close();
  c_.guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::AUTO_CUT_UPDATED));
  send(StateEvent(false));
  append(std::make_shared<StateEvent>(false));
  {
    std::lock_guard fields(fieldsMutex_);
    stateSubscription_.cancel();
    // A readiness task that the timer has already posted finds no running machine and does
    // nothing.
    if (readinessTimer_) readinessTimer_->cancel(false);
    readinessTimer_.reset();
  }
  running_.publish(false);
}

// --- the machine's callbacks ---

StateMachine::SwitchResult DecidingAutoCutService::switchToStateIfNeeded(const StatePtr& state, Cell& cell) {
  using Outcome = AutoCutSwitcherService::CutOutcome;
  // A state without an input is reported as no action and leaves the cell as it was.
  auto input = c_.bridge.getSwitcherInputFromState(*state);
  if (!input) {
    logger_.warn("Switcher input is not set for state: %s", state->toString());
    return StateMachine::SwitchResult::NO_ACTION;
  }
  std::optional<std::string> previous;
  {
    std::lock_guard lock(cell.mutex);
    // The input is recorded before the cut, and the lock is released so that it is not held while
    // the switcher is at work.
    previous = std::exchange(cell.input, input);
  }
  // Compares inputs, not states: two states shown by the same input need no second cut.
  if (previous == input) return StateMachine::SwitchResult::NO_ACTION;
  auto outcome = c_.bridge.cutToSwitcherInput(*input);
  if (outcome != Outcome::ON_PROGRAMME) {
    // Nothing reached programme: after reconnection, or at the next try, the same input must be cut to again.
    std::lock_guard lock(cell.mutex);
    // Put back only if the cell still holds this attempt's input, so a value stored in the
    // meantime is not overwritten. Example: the cell holds 2 and a cut to 3 is refused; the cell
    // returns to 2 and the next decision for 3 cuts again.
    if (cell.input == input) cell.input = previous;
  }
  // Without a connected switcher the cut is dropped and the shot taken as cut; a refusal leaves the shot on air.
  return outcome == Outcome::REFUSED ? StateMachine::SwitchResult::REFUSED : StateMachine::SwitchResult::SWITCHED;
}

std::optional<ProgramTimeOverride> DecidingAutoCutService::programTimeOverride(const State& state) {
  // The component selected on preview takes precedence over the live one; when neither exists, the
  // registry is asked with a null role.
  auto role = c_.bridge.previewSelectedComponent(state);
  if (!role) role = c_.bridge.getLiveComponentFromState(state);
  return c_.registry.getProgramTimeOverride(state, role.get());
}

void DecidingAutoCutService::onStatePair(const StatePair& pair) {
  TAVO_DCHECK_ON_SEQUENCE(work_);
  // The phase a refused cut is tried again from is part of that refusal, which was logged once.
  auto machine = this->machine();
  TAVO_LOG(logger_, machine && machine->isRetryingRefusedCut() ? spdlog::level::debug : spdlog::level::info,
           "State machine updated to %s", pair.toString());
  c_.stateStreaming.sendState(fromAutoCutState(pair));
}

// --- observations ---

std::vector<Speaker> DecidingAutoCutService::refreshSpeakers() {
  auto config = this->config();
  auto list = c_.registry.collectSpeakers(config);
  if (!config.waitForHeadTrackingReadiness()) {
    c_.registry.clearHeadTrackingReadinessState();
    // Without waiting there is no timeout to watch, so a timer left from an earlier setting is
    // cancelled.
    armReadinessTimer(std::nullopt);
    return list;
  }
  armReadinessTimer(c_.registry.getHeadTrackingReadinessTimeoutDelayNanos());
  return list;
}

void DecidingAutoCutService::armReadinessTimer(std::optional<std::int64_t> delayNanos) {
  // The lock is held across schedule(): the callback takes it too, so even with a delay of zero it
  // cannot reset the handle before the assignment below is done.
  std::lock_guard lock(fieldsMutex_);
  if (readinessTimer_) readinessTimer_->cancel(false);
  readinessTimer_.reset();
  // No delay means disarm only.
  if (!delayNanos) return;
  readinessTimer_ = c_.scheduler.schedule(
      [this] {
        {
          std::lock_guard fields(fieldsMutex_);
          // The timer has fired, so its handle is dropped; the handling itself moves to the
          // worker.
          readinessTimer_.reset();
        }
        post([this] {
          if (isRunning()) handleHeadTrackingReadinessChanged();
        });
      },
      std::chrono::nanoseconds(*delayNanos));
}

std::pair<bool, bool> DecidingAutoCutService::speakerVariables(const std::vector<Speaker>& speakers) {
  // What the registry says about tracking and focus counts only while there are no speakers. With
  // one speaker listed and a tracking device that is not live, tracking is false unless a live
  // speaker device detects a person; focus is then false as well.
  const bool tracking = (speakers.empty() && c_.registry.isAnySpeakerDeviceTracking()) ||
                        c_.bridge.isAnyLiveSpeakerDeviceDetectingAnyPerson();
  const bool focus = speakers.empty() && c_.registry.isAnySpeakerDeviceSpeakerFocus();
  return {tracking, focus};
}

detection::VideoCutState DecidingAutoCutService::getCurrentPresentationCutState() const {
  for (const auto& role : c_.registry.getComponentsOfType<PresentationAutoCutRole>()) {
    if (!role->isEnabled()) continue;
    // The first enabled presentation role decides and later ones are not asked. A role without an
    // analyser result counts as BLACK, the same as having no enabled role.
    return role->analyzerCutState().value_or(detection::VideoCutState::BLACK);
  }
  return detection::VideoCutState::BLACK;
}

Variables DecidingAutoCutService::collectCurrentVariables(const std::vector<Speaker>& speakers) {
  const bool applause = c_.registry.isAnyAudioDeviceDetectingAudienceSound();
  auto [tracking, focus] = speakerVariables(speakers);
  const auto cut = getCurrentPresentationCutState();
  // One cut state sets three flags: ANIMATION gives content and animation, CUT gives content and
  // cut, BLACK clears all three. The values are positional, so their order must follow Variables.
  return {cut != detection::VideoCutState::BLACK, tracking, applause, cut == detection::VideoCutState::ANIMATION,
          cut == detection::VideoCutState::CUT,   focus};
}

void DecidingAutoCutService::refreshRuntimeState() {
  auto machine = this->machine();
  // Nothing to refresh while stopped, since start() collects the configuration, speakers and
  // cameras itself.
  if (!machine) return;
  machine->setConfig(config());
  auto speakers = refreshSpeakers();
  auto cams = c_.registry.collectStageCams();
  // Everything is collected before the lock is taken, so the registry and the bridge are not
  // called under fieldsMutex_; the three fields then change in one step.
  auto variables = collectCurrentVariables(speakers);
  {
    std::lock_guard lock(fieldsMutex_);
    speakers_ = std::move(speakers);
    stageCams_ = std::move(cams);
    variables_ = variables;
  }
  updateShotScheduler();
  // The decision may cut: on the worker.
  post([this] { updateMachine(); });
}

void DecidingAutoCutService::updateShotScheduler() {
  auto machine = this->machine();
  if (!machine) {
    logger_.error("Updating shot scheduler failed: State machine is null");
    return;
  }
  c_.shotScheduler.update(
      speakers(), stageCams(),
      [this, machine] { return machine->getNextStateAssumingOptimalScheduling(variables(), speakers()); },
      config().stageSchedulingPolicy());
}

void DecidingAutoCutService::updateMachine() {
  // Does nothing without a machine, so handlers may call it whether or not automatic cutting runs.
  if (auto machine = this->machine()) machine->update(variables(), speakers(), stageCams(), overlayActive_.load());
}

void DecidingAutoCutService::broadcastShotObservationIfChanged() {
  auto observation = c_.shotScheduler.observeLiveShots();
  // The observation itself is made on each call; only a changed set of live shots is sent.
  if (observation.changed) c_.stateStreaming.sendState(fromObservation(c_.shotScheduler, observation));
}

void DecidingAutoCutService::onConfigUpdate() {
  std::lock_guard lock(mutex_);
  auto config = c_.configService.getConfigWithAvailableStates();
  {
    std::lock_guard fields(fieldsMutex_);
    // Stored before the refresh, which reads config() for the machine, the speakers and the
    // scheduler.
    config_ = config;
  }
  refreshRuntimeState();
}

void DecidingAutoCutService::onAutoCutComponentsChanged() {
  if (componentRefreshPending_.exchange(true)) return;  // the pending refresh will see this change too
  post([this] {
    // Cleared before anything is read: a change that arrives during the refresh then queues
    // another one. Cleared at the end, it would swallow that change.
    componentRefreshPending_ = false;
    std::lock_guard lock(mutex_);
    // Checked under mutex_, so a start or stop cannot slip in between this test and the refresh.
    if (!isRunning()) return;
    auto config = c_.configService.getConfigWithAvailableStates();
    {
      std::lock_guard fields(fieldsMutex_);
      config_ = config;
    }
    refreshRuntimeState();
  });
}

// --- events ---

void DecidingAutoCutService::notify(std::shared_ptr<const AutoCutEvent> event) {
  if (!event) return;
  // Recorded and sent at once and also while stopped; only the handling waits for the worker.
  append(event);
  logger_.info("New event: %s", event->toString());
  send(*event);
  post([this, event] {
    try {
      dispatch(event);
    } catch (const std::exception& e) {
      // Caught here although post() catches too, because the log can still name the event.
      logger_.error(e, "Error while handling %s", event->toString());
    }
  });
}

// Events of other kinds change nothing. Apart from cuts, which need a machine, the handlers also
// run while stopped and keep the fields current for the next start.
void DecidingAutoCutService::dispatch(const AutoCutEventPtr& event) {
  if (auto* presentation = dynamic_cast<const PresentationChangedEvent*>(event.get())) {
    handlePresentationChanged(*presentation);
  } else if (dynamic_cast<const PersonTrackingEvent*>(event.get())) {
    handlePersonTrackingChanged();
  } else if (dynamic_cast<const AudioEvent*>(event.get()) || dynamic_cast<const PresetAppliedEvent*>(event.get())) {
    handleAudioOrSpeakerEvent();
  } else if (dynamic_cast<const HeadTrackingReadinessEvent*>(event.get())) {
    handleHeadTrackingReadinessChanged();
  } else if (auto* cut = dynamic_cast<const CutEvent*>(event.get())) {
    if (isRunning()) handleCutEvent(*cut);
  } else if (auto* overlay = dynamic_cast<const OverlayStateChangedEvent*>(event.get())) {
    handleOverlayStateChangedEvent(*overlay);
  }
}

void DecidingAutoCutService::handlePresentationChanged(const PresentationChangedEvent& event) {
  const auto d = event.detection();
  Variables updated;
  auto replaced = changeVariables([&](Variables& v) {
    v.animation = d == detection::VideoCutState::ANIMATION;
    v.cut = d == detection::VideoCutState::CUT;
    v.presentationContent = d != detection::VideoCutState::BLACK;
    // Copied under the lock, so the comparison below uses exactly what this event wrote.
    updated = v;
  });
  // A repeated report causes no decision: after BLACK, the first CUT sets cut and content and
  // updates the machine, a second CUT leaves all three as they are.
  if (replaced.animation != updated.animation || replaced.cut != updated.cut ||
      replaced.presentationContent != updated.presentationContent) {
    updateMachine();
  }
}

void DecidingAutoCutService::handlePersonTrackingChanged() {
  auto previous = speakers();
  auto list = refreshSpeakers();
  auto [tracking, focus] = speakerVariables(list);
  Variables replaced;
  {
    std::lock_guard lock(fieldsMutex_);
    // Old values are taken and new ones stored under one lock, so a change made in between cannot
    // be missed in the comparison.
    replaced = variables_;
    variables_.speakerTracking = tracking;
    variables_.speakerFocus = focus;
    speakers_ = list;
  }
  // The fields above are updated even while stopped; the scheduler and the machine need a run.
  if (!isRunning()) return;
  if (tracking != replaced.speakerTracking || focus != replaced.speakerFocus || !sameElements(list, previous)) {
    updateShotScheduler();
    updateMachine();
  }
}

void DecidingAutoCutService::handleAudioOrSpeakerEvent() {
  const bool applause = c_.registry.isAnyAudioDeviceDetectingAudienceSound();
  auto replaced = changeVariables([&](Variables& v) { v.applause = applause; });
  // Read before the setters below replace them; afterwards there would be nothing to compare with.
  auto previousSpeakers = speakers();
  auto previousCams = stageCams();
  auto list = refreshSpeakers();
  auto cams = c_.registry.collectStageCams();
  setSpeakers(list);
  setStageCams(cams);
  if (!isRunning()) return;
  // The scheduler is updated on each of these events, the machine only when applause, speakers or
  // cameras differ.
  updateShotScheduler();
  if (applause != replaced.applause || !sameElements(list, previousSpeakers) || !sameElements(cams, previousCams)) {
    updateMachine();
  }
}

void DecidingAutoCutService::handleHeadTrackingReadinessChanged() {
  auto previous = speakers();
  auto list = refreshSpeakers();
  setSpeakers(list);
  // Readiness affects the speaker list alone here, so an unchanged list needs no new decision.
  if (isRunning() && !sameElements(list, previous)) {
    updateShotScheduler();
    updateMachine();
  }
}

void DecidingAutoCutService::handleOverlayStateChangedEvent(const OverlayStateChangedEvent& event) {
  // Stored first, because updateMachine() reads it from the field.
  overlayActive_ = event.overlayActive();
  updateMachine();
}

void DecidingAutoCutService::handleCutEvent(const CutEvent& event) {
  // Taken once, so the cell changed further down belongs to the machine compared here even if a
  // new run starts meanwhile.
  auto run = this->run();
  if (!run.machine) return;
  setSpeakers(refreshSpeakers());
  setStageCams(c_.registry.collectStageCams());
  updateShotScheduler();
  const auto& input = event.switcherState().switcherDescriptor;
  auto state = c_.bridge.getStateFromSwitcherInput(input);
  // Cuts made by the machine come back through the programme stream too. If the machine is already
  // in that state, or the input maps to none, this is not treated as a manual cut and only the
  // tracking is refreshed.
  if (!state || sameState(state, run.machine->state())) {
    handlePersonTrackingChanged();
    return;
  }
  if (config().disableOnManualCut()) {
    logger_.info("Manual cut detected \xE2\x80\x93 disabling AutoCut as per disableOnManualCut setting");
    // The cut made by hand stays on programme: the machine is closed before it is told of the new
    // state.
    stop();
    return;
  }
  logger_.info("Changing state machine's state from outside to %s", state->toString());
  {
    // The programme shows the outside input now; a later decision for the last automatic input must cut.
    std::lock_guard lock(run.cell->mutex);
    run.cell->input = input;
  }
  run.machine->changeStateFromExternal(state);
  // Which speaker device is live has changed, and the tracking variable depends on that.
  handlePersonTrackingChanged();
}

// --- the programme stream and applied presets ---

void DecidingAutoCutService::followProgramme() {
  // Updates are copied and posted, so the stream's thread does not wait and cutCells_ is touched
  // on the worker alone.
  runtime::Observer<switcher::ProgrammeUpdate> observer{[this](const switcher::ProgrammeUpdate& update) {
                                                          post([this, update] {
                                                            try {
                                                              processCutItem(update);
                                                            } catch (const std::exception& e) {
                                                              logger_.error(e, "Error while processing cut stream");
                                                            }
                                                          });
                                                        },
                                                        [this](std::exception_ptr error) {
                                                          try {
                                                            std::rethrow_exception(error);
                                                          } catch (const std::exception& e) {
                                                            logger_.error(e, "Error while processing cut stream");
                                                          } catch (...) {
                                                            logger_.error("Error while processing cut stream");
                                                          }
                                                        },
                                                        nullptr};
  // shutdown() takes the same lock to cancel, so assigning and cancelling cannot overlap.
  std::lock_guard lock(cutMutex_);
  cutSubscription_ = c_.switcher.getProgrammeStream().subscribe(std::move(observer));
}

void DecidingAutoCutService::processCutItem(const switcher::ProgrammeUpdate& update) {
  TAVO_DCHECK_ON_SEQUENCE(work_);
  // A late state of a replaced switcher is dropped; a new switcher's first state counts as a change.
  if (update.switcher < cutCells_.switcher) return;
  if (update.switcher > cutCells_.switcher) {
    cutCells_ = CutCells{};
    cutCells_.switcher = update.switcher;
  }
  const auto& state = update.state;
  // Runs for each accepted update, before the input is compared, so the live shots are observed
  // even when no event follows.
  broadcastShotObservationIfChanged();
  // An update without an input keeps the last known one: the sequence 2, none, 2 raises no second
  // cut event.
  if (state.switcherDescriptor) {
    auto previous = std::exchange(cutCells_.input, state.switcherDescriptor);
    if (previous != state.switcherDescriptor) notify(std::make_shared<CutEvent>(state));
  }
  auto previousOverlay = std::exchange(cutCells_.overlay, state.anyOverlayActive);
  // Overlay changes are reported separately from the input, so one update can raise both events.
  if (previousOverlay != state.anyOverlayActive) {
    notify(std::make_shared<OverlayStateChangedEvent>(state.anyOverlayActive));
  }
}

void DecidingAutoCutService::onPresetAppliedStateChanged(const std::shared_ptr<presets::ActivePreset>& activePreset) {
  // Only the id goes into the task, so the preset object is not kept or read later.
  const auto presetId = activePreset->getId();
  // Taken on the worker: the preset service holds its lock here, and the observation takes the scheduler's.
  post([this, presetId] {
    broadcastShotObservationIfChanged();
    std::vector<AutoCutEventPtr> events;
    for (const auto& role : *c_.registry.getComponents()) {
      std::vector<std::int64_t> ids;
      if (auto audio = std::dynamic_pointer_cast<AudioAutoCutRole>(role)) {
        ids = audio->speakerPresets();
      } else if (auto speaker = std::dynamic_pointer_cast<SpeakerAutoCutRole>(role)) {
        ids = speaker->stagePresetIds();
      } else {
        continue;
      }
      auto deviceId = role->attachedDeviceId();
      // Skips roles without a device and those that do not list this preset; one preset can still
      // raise an event for several devices.
      if (!deviceId || std::find(ids.begin(), ids.end(), presetId) == ids.end()) continue;
      events.push_back(std::make_shared<PresetAppliedEvent>(*deviceId, presetId));
    }
    // The observation above is immediate, but the events wait for the configured delay: 500 means
    // half a second after this task ran. They are then raised from the scheduler, and notify()
    // brings their handling back to the worker.
    c_.scheduler.schedule(
        [this, events] {
          for (const auto& event : events) notify(event);
        },
        std::chrono::milliseconds(config().presetDelay()));
  });
}

}  // namespace tavo::autocut
