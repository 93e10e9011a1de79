#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autocut/config/auto_cut_config.h"
#include "autocut/statemachine/decision_records.h"
#include "autocut/statemachine/random_source.h"
#include "autocut/statemachine/state.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"

namespace tavo::autocut {

// Drives one run of automatic cutting: holds the shot on air and its timing phase, asks the shot's rules what
// to do whenever the observed conditions change, cuts through the switcher action it was given, runs the
// LOCKED -> FREE -> STALE timers, and publishes every change of timing as a StatePair. The automatic-cutting
// service builds one per run and closes it when the run ends. Every entry point may be called from any
// thread; one re-entrant lock serialises the decisions, the switcher cut made from them included.
class StateMachine {
 public:
  using ProgramTimeOverrideProvider = std::function<std::optional<ProgramTimeOverride>(const State&)>;
  // What the switcher action did with a new state's shot.
  enum class SwitchResult {
    SWITCHED,   // it asked the switcher to put the shot on programme: the shot is locked
    NO_ACTION,  // the shot needed no cut: the timing goes on
    REFUSED,    // the switcher did not carry out the cut: the shot on air stays, and may be chosen again
  };
  using SwitcherAction = std::function<SwitchResult(const StatePtr&)>;
  using DecisionLog = std::function<void(const std::string&)>;

  // A chain of state changes that need no switcher action is followed this deep within one pass.
  static constexpr int kMaxChainedChanges = 16;
  // A stale shot decides again only at a new observation; after a refused cut it also tries after this long.
  static constexpr std::chrono::milliseconds kRefusedCutRetryDelay{1000};

  // Starts the initial shot's LOCKED time and runs a first decision with the initial variables.
  StateMachine(runtime::ScheduledExecutor& executor, RandomSource& random, StatePtr initialState,
               Variables initialVariables, AutoCutConfig config, std::vector<Speaker> speakers,
               std::vector<StageCam> stageCams, ProgramTimeOverrideProvider programTimeOverrideProvider,
               SwitcherAction switcherAction, core::Stopwatch& stopwatch);
  // close()
  ~StateMachine();

  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  // New observations: one decision pass. While an overlay is on air nothing is decided.
  void update(const Variables& variables, const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
              bool overlayActive);
  // The switcher shows this state's shot because someone else cut; an equal state changes nothing.
  void changeStateFromExternal(const StatePtr& state);
  // What the current shot's rules would choose if a stage camera were ready; changes nothing.
  StatePtr getNextStateAssumingOptimalScheduling(const Variables& variables, const std::vector<Speaker>& speakers);
  // Ends the run: the timer is cancelled, the stream completed, and every later call and firing timer does
  // nothing, so a handler or timer racing the stop never cuts, schedules or publishes.
  void close();

  // Hot: a subscriber receives the pairs published after it subscribed.
  runtime::Stream<StatePair> stateStream() const { return stateStream_.stream(); }
  // The configuration later decisions and timers use (a refresh of the running automatic cutting).
  void setConfig(const AutoCutConfig& config);
  // Receives one line per decision and per timer transition; set once after construction.
  void setDecisionLog(DecisionLog decisionLog);

  StatePtr state() const;
  SubState subState() const;
  // The last cut the machine asked for was refused, and no cut has been made since: its tries belong to one
  // refusal, whose lines after the first are debug.
  bool isRetryingRefusedCut() const;

 private:
  // What a timer task shares with the machine: the lock and whether the machine is still there.
  struct Core {
    std::recursive_mutex mutex;
    StateMachine* machine = nullptr;
  };

  void updateLocked(const Variables& variables);
  void changeState(const StatePtr& next);
  // The shot chose itself again while stale and has no free time (its override's maximum is its minimum).
  bool staysStale(const StatePtr& next) const;
  void changeSubState(SubState subState);
  void applySubState(SubState subState);
  double scheduleSubStateTransition(SubState subState, const Variables& variables,
                                    const std::vector<Speaker>& speakers);
  void scheduleSubStateTransitionTo(SubState target, std::int64_t delayMillis);
  void cancelTimer();
  void onTimer(SubState target);
  void publish(double scheduledTime, double remainingTime);
  void setState(StatePtr state);
  // The decision line of one update, written over `line`.
  void writeDecisionLine(std::string& line, const Variables& variables, const StatePtr& next) const;

  runtime::ScheduledExecutor& executor_;
  RandomSource& random_;
  const ProgramTimeOverrideProvider programTimeOverrideProvider_;
  const SwitcherAction switcherAction_;
  core::Stopwatch& stopwatch_;
  runtime::Broadcaster<StatePair> stateStream_;
  std::shared_ptr<Core> core_;
  std::atomic<bool> closed_{false};

  // Under core_->mutex.
  AutoCutConfig config_;
  Variables variables_;
  std::vector<Speaker> speakers_;
  std::vector<StageCam> stageCams_;
  StatePtr state_;
  std::string stateText_;  // state_->toString(), kept with it
  std::string idleLine_;   // the state line of an observation that changes nothing; empty until written
  SubState subState_ = SubState::LOCKED;
  std::shared_ptr<runtime::TaskHandle> subStateTimer_;
  DecisionLog decisionLog_;   // none until the owner sets one
  std::string decisionLine_;  // reused: its capacity stays from one decision to the next
  std::optional<SubState> pendingSubState_;
  std::optional<std::string> refusedCut_;  // the text of the shot whose cut was refused last, until a cut is made
  double scheduledTime_ = -1.0;
  std::int64_t subStateDeadlineNanos_ = -1;
  bool cutWhileLocked_ = false;
  bool overlayActive_ = false;
  int chainedChanges_ = 0;

  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
