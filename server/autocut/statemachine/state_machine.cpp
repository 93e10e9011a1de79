/*
 * Turns observations, timer firings and outside cuts into decisions, one at a time under the
 * recursive lock. A decision pass asks the current shot's rules, writes the log lines, brings the
 * stale timer in line with whether the shot is held, stores the observation and only then acts on
 * the answer. Acting may start a new phase, which replaces the timer, publishes a pair and runs
 * another pass, so passes can nest. While an overlay is on air, phase changes are parked and
 * applied by the first pass after it.
 */
#include "autocut/statemachine/state_machine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace tavo::autocut {
namespace {

constexpr const char* kStateLine = "Current state: %s / %s. Next state: %s";
constexpr std::string_view kNoNextState = "None";

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// ", name", ", $name", ", !$name" or nothing, as the value is and was.
void appendVariable(std::string& line, const char* name, bool now, bool before) {
  // With now false and before true the line gains ", !$cut"; with both false it returns before the
  // name is added.
  if (now && before) {
    line += ", ";
  } else if (now) {
    line += ", $";
  } else if (before) {
    line += ", !$";
  } else {
    return;
  }
  line += name;
}

std::string speakersText(const std::vector<Speaker>& speakers) {
  return core::textOf(speakers);
}

}  // namespace

StateMachine::StateMachine(runtime::ScheduledExecutor& executor, RandomSource& random, StatePtr initialState,
                           Variables initialVariables, AutoCutConfig config, std::vector<Speaker> speakers,
                           std::vector<StageCam> stageCams, ProgramTimeOverrideProvider programTimeOverrideProvider,
                           SwitcherAction switcherAction, core::Stopwatch& stopwatch)
    : executor_(executor),
      random_(random),
      programTimeOverrideProvider_(std::move(programTimeOverrideProvider)),
      switcherAction_(std::move(switcherAction)),
      stopwatch_(stopwatch),
      core_(std::make_shared<Core>()),
      config_(std::move(config)),
      variables_(initialVariables),
      speakers_(std::move(speakers)),
      stageCams_(std::move(stageCams)),
      state_(std::move(initialState)) {
  // Checked before the first use of the state. The rest of the class dereferences state_ without
  // asking, so it must never become null.
  if (!state_) throw std::invalid_argument("The state machine needs an initial state");
  stateText_ = state_->toString();
  core_->machine = this;
  // The first pass runs inside the constructor, with variables_ as both the old and the new
  // observation, so no variable counts as changed. Nobody can have subscribed yet, so the first
  // LOCKED pair reaches no subscriber.
  std::lock_guard lock(core_->mutex);
  changeSubState(SubState::LOCKED);
}

StateMachine::~StateMachine() {
  close();
  // A timer task that already runs finishes before the machine goes; later ones find no machine.
  std::lock_guard lock(core_->mutex);
  core_->machine = nullptr;
}

void StateMachine::setDecisionLog(DecisionLog decisionLog) {
  std::lock_guard lock(core_->mutex);
  decisionLog_ = std::move(decisionLog);
}

StatePtr StateMachine::state() const {
  std::lock_guard lock(core_->mutex);
  return state_;
}

void StateMachine::setConfig(const AutoCutConfig& config) {
  std::lock_guard lock(core_->mutex);
  // A timer that is already running keeps its delay; the new values count from the next decision
  // or the next timer.
  config_ = config;
}

SubState StateMachine::subState() const {
  std::lock_guard lock(core_->mutex);
  return subState_;
}

bool StateMachine::isRetryingRefusedCut() const {
  std::lock_guard lock(core_->mutex);
  return refusedCut_.has_value();
}

void StateMachine::update(const Variables& variables, const std::vector<Speaker>& speakers,
                          const std::vector<StageCam>& stageCams, bool overlayActive) {
  std::lock_guard lock(core_->mutex);
  if (closed_) return;
  // Speakers and cameras are replaced before the pass, but the old variables stay until its end,
  // because the rules and the decision line compare the two.
  speakers_ = speakers;
  stageCams_ = stageCams;
  overlayActive_ = overlayActive;
  updateLocked(variables);
}

void StateMachine::updateLocked(const Variables& variables) {
  if (closed_) return;
  if (overlayActive_) {
    // Under an overlay only a cut seen while LOCKED is kept. variables_ is left alone, so the
    // first pass afterwards compares with the last observation before the overlay.
    if (subState_ == SubState::LOCKED && variables.cut) cutWhileLocked_ = true;
    return;
  }
  // A phase requested during the overlay starts now, before the rules are asked. It uses
  // applySubState and not changeSubState, because this pass is already the decision that follows
  // the change. The exchange empties the slot first, so the request is applied once.
  if (pendingSubState_) applySubState(*std::exchange(pendingSubState_, std::nullopt));
  TAVO_LOG_DEBUG(logger_, "Variables: %s - Speakers: %s", variables.toString(), speakersText(speakers_));

  StatePtr next;
  switch (subState_) {
    case SubState::LOCKED:
      if (variables.cut) cutWhileLocked_ = true;
      break;
    case SubState::FREE: {
      // The remembered cut goes to one FREE pass, on a copy. The flag is cleared before the rules
      // run, and variables_ later stores what really came in, so the added cut does not look like
      // the previous observation.
      auto seen = variables;
      if (cutWhileLocked_) {
        logger_.debug("Remembered cut that happened while locked");
        cutWhileLocked_ = false;
        seen = variables.withCut(true);
      }
      next = state_->nextFree(variables_, seen, config_, speakers_, stageCams_, random_);
      break;
    }
    case SubState::STALE:
      next = state_->nextStale(variables_, variables, config_, speakers_, stageCams_, random_);
      break;
  }

  // Both run on every observation: the line is built only for an owner that takes it, and the state's text
  // is kept from its change.
  if (decisionLog_) {
    // Taken out while the owner reads it, so that a decision nested in its callback writes a line of its own.
    std::string line = std::move(decisionLine_);
    // Has to run before variables_ is overwritten below, since the line marks what changed against
    // it.
    writeDecisionLine(line, variables, next);
    decisionLog_(line);
    decisionLine_ = std::move(line);
  }
  if (logger_.isEnabled(spdlog::level::info)) {
    if (next) {
      auto nextText = next->toString();
      // Another try of a cut the switcher refused: the refusal was logged once.
      const bool retry = next != state_ && refusedCut_ == nextText;
      logger_.write(retry ? spdlog::level::debug : spdlog::level::info, kStateLine, stateText_, toString(subState_),
                    nextText);
    } else {
      // Most observations change nothing: their line stays the same until the state or its phase changes.
      if (idleLine_.empty())
        idleLine_ = core::Logger::formatted(kStateLine, stateText_, toString(subState_), kNoNextState);
      logger_.writeFormatted(spdlog::level::info, kStateLine, idleLine_);
    }
  }

  // Keeps the timer in step with blockFree for the new observation. A shot that becomes held loses
  // its timer; one that is released gets a newly computed time, not the rest of the old one. A
  // shot that never goes stale has no timer either, so it comes through here and publishes -1 on
  // each FREE pass.
  if (subState_ == SubState::FREE) {
    bool blocked = state_->blockFree(variables, config_);
    if (!subStateTimer_ && !blocked) {
      scheduledTime_ = scheduleSubStateTransition(SubState::FREE, variables, speakers_);
      publish(scheduledTime_, scheduledTime_);
    } else if (subStateTimer_ && blocked) {
      cancelTimer();
      scheduledTime_ = -1.0;
      publish(-1.0, -1.0);
    }
  }
  // Stored before acting, because changeState can run nested passes that use variables_ as both
  // old and new. They then see no change, and one change of a variable is not acted on twice.
  variables_ = variables;
  if (next) changeState(next);
}

bool StateMachine::staysStale(const StatePtr& next) const {
  // With an override of (1, 1) FREE would last 0 s, so the shot stays stale; with (5, 20) it would
  // last 15 s, so FREE is restarted. A held shot and one that never goes stale are left out
  // because they would get no timer in FREE and so could not spin.
  if (next != state_ || subState_ != SubState::STALE || state_->blockFree(variables_, config_)) return false;
  auto override = programTimeOverrideProvider_(*state_);
  return override && override->maxProgramTimeSeconds() != ProgramTimeOverride::kNeverStale &&
         override->maxProgramTimeSeconds() <= override->minProgramTimeSeconds();
}

void StateMachine::changeState(const StatePtr& next) {
  if (staysStale(next)) {
    // Back in FREE a shot without free time would go stale at once and ask again, round and round on the
    // timer thread; stale, it asks again at each new observation.
    logger_.debug("Staying STALE: the shot has no free time");
    return;
  }
  if (next == state_) {
    logger_.debug("Resetting back to FREE substate");
    changeSubState(SubState::FREE);
    return;
  }
  logger_.debug("Transitioning to new state");
  // Kept so that a refusal can put the shot back. The new state is already in place while the
  // switcher action runs, and the lock is held throughout.
  auto onAir = state_;
  setState(next);
  auto result = switcherAction_(next);
  if (result == SwitchResult::REFUSED) {
    // stateText_ is already the text of the shot asked for. If Shot[b] is refused twice in a row,
    // the first refusal is logged at info and the second at debug.
    const bool repeated = refusedCut_ == stateText_;
    TAVO_LOG(logger_, repeated ? spdlog::level::debug : spdlog::level::info,
             "The switcher did not cut to %s; staying on %s", stateText_, onAir->toString());
    refusedCut_ = stateText_;
  } else {
    refusedCut_.reset();
  }
  if (result == SwitchResult::SWITCHED) {
    changeSubState(SubState::LOCKED);
  } else if (result == SwitchResult::REFUSED) {
    // In FREE the running timer was not touched and simply goes on. In STALE there is none, so one
    // is set that enters STALE again after 1000 ms and thereby asks the rules again. The check for
    // an existing timer keeps observations in between from pushing the retry back.
    setState(onAir);
    if (subState_ == SubState::STALE && !subStateTimer_) {
      scheduleSubStateTransitionTo(SubState::STALE, kRefusedCutRetryDelay.count());
    }
  } else if (subState_ == SubState::STALE) {
    logger_.debug("Returning to FREE because the state change caused no switcher action while stale");
    // A stale phase has no time left to hand on, so the new shot gets a FREE time of its own.
    changeSubState(SubState::FREE);
  } else {
    logger_.debug("Retaining substate timer because the state change caused no switcher action");
    double remaining = -1.0;
    // A deadline of -1 means no timer runs, and remaining stays -1. With a 40 s timer set 10 s ago
    // the pair carries 40 as the scheduled and 30 as the remaining time.
    if (subStateDeadlineNanos_ >= 0) {
      remaining = std::max(0.0, static_cast<double>(subStateDeadlineNanos_ - stopwatch_.nanoTime()) / 1e9);
    }
    publish(scheduledTime_, remaining);
    // The count is the nesting depth. Changes made at depths 0 to 15 each start another pass; the
    // one made at depth 16 still takes effect but is not followed, so one observation leads to at
    // most 17 changes in such a chain.
    if (chainedChanges_ >= kMaxChainedChanges) {
      // Rules that keep handing on to shots that need no cut would nest without end.
      logger_.warn("Stopped following state changes without switcher action at %s after %d changes", state_->toString(),
                   chainedChanges_);
      return;
    }
    ++chainedChanges_;
    // Lowers the depth on every way out, an exception included; otherwise the count would stay
    // raised and later chains would be cut short.
    struct Unwind {
      int& depth;
      ~Unwind() { --depth; }
    } unwind{chainedChanges_};
    // The new shot's rules are asked at once, in the same phase and with the same observation,
    // instead of waiting for the next one.
    updateLocked(variables_);
  }
}

void StateMachine::changeStateFromExternal(const StatePtr& next) {
  std::lock_guard lock(core_->mutex);
  // Compared by value, so a report of the shot already on air does not restart its LOCKED time.
  if (closed_ || !next || next->equals(*state_)) return;
  logger_.debug("Transitioning to externally selected state");
  refusedCut_.reset();
  // The switcher action is not called, because the shot is already on programme. A refusal from
  // before no longer matters, so the next one is logged at info again.
  setState(next);
  changeSubState(SubState::LOCKED);
}

void StateMachine::changeSubState(SubState subState) {
  // Only the latest request is kept while the overlay lasts; a new one replaces the one that
  // waits.
  if (overlayActive_) {
    pendingSubState_ = subState;
    return;
  }
  applySubState(subState);
  updateLocked(variables_);
}

void StateMachine::applySubState(SubState subState) {
  subState_ = subState;
  idleLine_.clear();
  // The old timer goes before the new one is set. Scheduling overwrites the handle, and a timer
  // without a handle could no longer be cancelled and would still fire.
  cancelTimer();
  scheduledTime_ = scheduleSubStateTransition(subState, variables_, speakers_);
  // The phase has just begun, so the remaining time equals the scheduled time.
  publish(scheduledTime_, scheduledTime_);
  TAVO_LOG_DEBUG(logger_, "changeSubState update oldVariables: %s speakers: %s stageCams: %s", variables_.toString(),
                 speakersText(speakers_), core::textOf(stageCams_));
}

// Sets the timer that ends the given phase and returns its length in seconds, or -1 when the phase
// has no timer.
double StateMachine::scheduleSubStateTransition(SubState subState, const Variables& variables,
                                                const std::vector<Speaker>& speakers) {
  switch (subState) {
    case SubState::LOCKED: {
      double seconds = config_.lockedTime();
      // An override counts from the start of the shot: (7, 20) gives 7 s LOCKED here and 20 - 7 =
      // 13 s FREE below. A maximum under the minimum is clamped to 0 there, so the delay is never
      // negative.
      if (auto override = programTimeOverrideProvider_(*state_)) seconds = override->minProgramTimeSeconds();
      scheduleSubStateTransitionTo(SubState::FREE, static_cast<std::int64_t>(seconds * 1000.0));
      return seconds;
    }
    case SubState::FREE: {
      if (state_->blockFree(variables, config_)) return -1.0;
      float seconds = 0;
      if (auto override = programTimeOverrideProvider_(*state_)) {
        if (override->maxProgramTimeSeconds() == ProgramTimeOverride::kNeverStale) return -1.0;
        seconds =
            std::max(0.0f, static_cast<float>(override->maxProgramTimeSeconds() - override->minProgramTimeSeconds()));
      } else {
        // A random number is drawn only here, so a held shot or one with an override uses none.
        float u = random_.nextFloat();
        seconds = state_->getFreeTime(config_, !speakers.empty()).scaleToRange(u);
      }
      auto delay = static_cast<std::int64_t>(seconds * 1000);
      logger_.debug("Scheduling stale timer in %d ms", delay);
      scheduleSubStateTransitionTo(SubState::STALE, delay);
      return seconds;
    }
    case SubState::STALE:
      // STALE has no end of its own. The only timer that runs in it is the retry that changeState
      // sets after a refused cut.
      return -1.0;
  }
  return -1.0;
}

void StateMachine::scheduleSubStateTransitionTo(SubState target, std::int64_t delayMillis) {
  // Milliseconds to nanoseconds. The deadline is kept only so that changeState can work out the
  // remaining time.
  subStateDeadlineNanos_ = stopwatch_.nanoTime() + delayMillis * 1'000'000;
  // The task holds the Core weakly and never the machine itself, so a waiting timer neither keeps
  // the machine alive nor touches it once it is gone.
  std::weak_ptr<Core> weak = core_;
  subStateTimer_ = executor_.schedule(
      [weak, target] {
        // Declared before the lock guard so that the mutex outlives the unlock, even if the
        // machine gives up its own reference meanwhile.
        auto core = weak.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (core->machine) core->machine->onTimer(target);
      },
      std::chrono::milliseconds(delayMillis));
}

// Runs with the lock held by the timer task. The handle is dropped first, so that applySubState
// does not cancel the task that is running and an overlay leaves no handle of a spent timer
// behind.
void StateMachine::onTimer(SubState target) {
  if (closed_) return;
  subStateTimer_.reset();
  subStateDeadlineNanos_ = -1;
  if (target == SubState::STALE) logger_.debug("GOING STALE");
  // Written before the change, because it names the phase that is being left.
  if (decisionLog_) decisionLog_(stateText_ + "." + toString(subState_) + " -> ." + toString(target));
  changeSubState(target);
}

void StateMachine::cancelTimer() {
  if (!subStateTimer_) return;
  subStateTimer_->cancel(false);
  subStateTimer_.reset();
  subStateDeadlineNanos_ = -1;
}

StatePtr StateMachine::getNextStateAssumingOptimalScheduling(const Variables& variables,
                                                             const std::vector<Speaker>& speakers) {
  std::lock_guard lock(core_->mutex);
  if (closed_) return nullptr;
  // The stored variables serve as the previous observation and the caller's as the new one. The
  // speakers also come from the caller, and neither is stored.
  return state_->nextAssumingOptimalScheduling(subState_, variables_, variables, config_, speakers, random_);
}

void StateMachine::close() {
  // The first call does the work; later ones, such as the destructor's, return at once. The flag
  // is set before the lock is taken, so a pass already running on another thread stops publishing.
  if (closed_.exchange(true)) return;
  {
    std::lock_guard lock(core_->mutex);
    cancelTimer();
  }
  // Outside the block above, so that close() does not hold its lock while subscribers handle the
  // end of the stream.
  stateStream_.complete();
}

void StateMachine::publish(double scheduledTime, double remainingTime) {
  if (closed_) return;
  stateStream_.publish(StatePair{state_, subState_, scheduledTime, remainingTime});
}

void StateMachine::setState(StatePtr state) {
  state_ = std::move(state);
  // The text is computed once per change, because log lines use it on every pass. The idle line
  // contains it and has to be built anew.
  stateText_ = state_->toString();
  idleLine_.clear();
}

// A full line reads "Shot[a].FREE, stracking, !$applause, $cut, a3 available speaking pip, s7
// applied -> Shot[p].LOCKED": still on, just ended, just begun, then speakers and cameras by
// device.
void StateMachine::writeDecisionLine(std::string& line, const Variables& v, const StatePtr& next) const {
  line.clear();
  line += stateText_;
  line += '.';
  line += toString(subState_);
  const auto& before = variables_;
  appendVariable(line, "pres_content", v.presentationContent, before.presentationContent);
  appendVariable(line, "stracking", v.speakerTracking, before.speakerTracking);
  appendVariable(line, "applause", v.applause, before.applause);
  appendVariable(line, "cut", v.cut, before.cut);
  appendVariable(line, "animation", v.animation, before.animation);
  appendVariable(line, "sfocus", v.speakerFocus, before.speakerFocus);
  for (const auto& speaker : speakers_) {
    line += ", a";
    line += std::to_string(speaker.audioDeviceId);
    if (speaker.available) line += " available";
    if (speaker.speaking) line += " speaking";
    if (speaker.blocked) line += " blocked";
    if (speaker.pipAvailable) line += " pip";
  }
  for (const auto& camera : stageCams_) {
    line += ", s";
    line += std::to_string(camera.deviceId);
    line += ' ';
    line += lowerCase(toString(camera.state));
  }
  line += " -> ";
  if (!next) {
    line += "No change";
  } else if (next == state_) {
    line += stateText_;
    line += staysStale(next) ? ".STALE" : ".FREE";
  } else {
    line += next->toString();
    // The line is written before the switcher is asked, so LOCKED is the phase that follows if the
    // cut is carried out.
    line += ".LOCKED";
  }
}

}  // namespace tavo::autocut
