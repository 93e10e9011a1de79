#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autocut/auto_cut_collaborators.h"
#include "autocut/auto_cut_device_registry.h"
#include "autocut/auto_cut_service.h"
#include "autocut/scheduler/shot_scheduler.h"
#include "autocut/service/auto_cut_config_service.h"
#include "autocut/statemachine/state_machine.h"
#include "autocut/switcher/auto_cut_switcher_service.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "live/gui_update_service.h"
#include "live/state_streaming_service.h"
#include "presets/preset_collaborators.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"
#include "runtime/serial_executor.h"
#include "runtime/subscription.h"

namespace tavo::autocut {

// Runs automatic cutting: while started it owns one shot state machine and keeps it fed with the decision
// variables, speakers and stage cameras; its switcher action cuts through the bridge; it drives the shot
// scheduler and sends its timing, decision lines, events and live shots to the browser. Events, the switcher's
// programme changes (its programme stream, followed from construction to shutdown) and applied presets arrive at
// any time; observations outlive a run.
//
// Threads: roles call notify and onAutoCutComponentsChanged holding their device's lock, and the preset service
// reports applied presets holding its own; the scheduler runs presets (which may lock devices) under its lock.
// So those entries take no lock of this service on the caller's thread: notify records, logs and sends at once
// and hands the handling to one serial worker, which also takes the programme stream, runs the two refreshes and
// the machine's timers, and makes every cut.
// start, stop, clearHistory and onConfigUpdate hold the service's lock; lock order: service, scheduler,
// machine.
class DecidingAutoCutService final : public AutoCutService, public presets::PresetAppliedListener {
 public:
  struct Collaborators {
    AutoCutConfigService& configService;
    AutoCutSwitcherService& bridge;
    // Followed from construction on: every programme change of whichever switcher is current.
    const switcher::SwitcherService& switcher;
    live::StateStreamingService& stateStreaming;
    live::GUIUpdateService& guiUpdates;
    runtime::ScheduledExecutor& scheduler;
    AutoCutDeviceRegistry& registry;
    ShotScheduler& shotScheduler;
    core::Stopwatch& stopwatch;
    // Runs the serial worker; its threads may wait on the switcher.
    runtime::Executor& worker;
    RandomSource& random;
  };
  static constexpr std::size_t kMaxHistoryLength = 100;

  explicit DecidingAutoCutService(Collaborators collaborators);
  ~DecidingAutoCutService() override;

  // AutoCutService
  // devices::IllegalStateError "AutoCut is already running" while running.
  void start() override;
  bool isRunning() const override;
  void stop() override;
  void clearHistory() override;
  void notify(std::shared_ptr<const AutoCutEvent> event) override;
  void onAutoCutComponentsChanged() override;

  // presets::PresetAppliedListener
  void onPresetAppliedStateChanged(const std::shared_ptr<presets::ActivePreset>& activePreset) override;

  // After every start and stop, whether automatic cutting runs now: crash recovery records it. Delivered on the
  // caller's thread under the service's lock; completes at shutdown.
  runtime::Stream<bool> getRunningChanges() const { return running_.stream(); }

  // At application stop: the machine, its timers and every subscription end; nothing is announced, so recovery
  // still knows whether automatic cutting ran. Later events are dropped.
  void shutdown();
  // The stored configuration changed: read the effective one again and refresh a running machine.
  void onConfigUpdate();
  // The recent events, oldest first.
  std::vector<AutoCutEventPtr> getReadonlyHistory() const;
  Variables variables() const;
  AutoCutConfig config() const;

 private:
  // This run's last cut input.
  struct Cell {
    std::mutex mutex;
    std::optional<std::string> input;
  };
  struct Run {
    std::shared_ptr<StateMachine> machine;
    std::shared_ptr<Cell> cell;
  };
  // What the programme stream last showed of one switcher; a new switcher starts afresh.
  struct CutCells {
    std::uint64_t switcher = 0;
    std::optional<std::string> input;
    std::optional<bool> overlay;
  };

  void post(std::function<void()> task);
  void dispatch(const AutoCutEventPtr& event);
  void append(AutoCutEventPtr event);
  void send(const AutoCutEvent& event);

  StateMachine::SwitchResult switchToStateIfNeeded(const StatePtr& state, Cell& cell);
  std::optional<ProgramTimeOverride> programTimeOverride(const State& state);
  void onStatePair(const StatePair& pair);

  std::vector<Speaker> refreshSpeakers();
  void armReadinessTimer(std::optional<std::int64_t> delayNanos);
  std::pair<bool, bool> speakerVariables(const std::vector<Speaker>& speakers);
  detection::VideoCutState getCurrentPresentationCutState() const;
  Variables collectCurrentVariables(const std::vector<Speaker>& speakers);
  void refreshRuntimeState();
  void updateShotScheduler();
  void updateMachine();
  void broadcastShotObservationIfChanged();
  // Replaces the variables in one step and answers those replaced.
  Variables changeVariables(const std::function<void(Variables&)>& change);

  void handlePresentationChanged(const PresentationChangedEvent& event);
  void handlePersonTrackingChanged();
  void handleAudioOrSpeakerEvent();
  void handleHeadTrackingReadinessChanged();
  void handleOverlayStateChangedEvent(const OverlayStateChangedEvent& event);
  void handleCutEvent(const CutEvent& event);
  void followProgramme();
  void processCutItem(const switcher::ProgrammeUpdate& update);

  std::shared_ptr<StateMachine> machine() const;
  Run run() const;
  std::vector<Speaker> speakers() const;
  std::vector<StageCam> stageCams() const;
  void setSpeakers(std::vector<Speaker> speakers);
  void setStageCams(std::vector<StageCam> stageCams);

  Collaborators c_;
  std::recursive_mutex mutex_;  // the service's lock

  mutable std::mutex historyMutex_;
  std::deque<AutoCutEventPtr> history_;

  mutable std::mutex fieldsMutex_;  // the fields below
  Variables variables_{false, true, false, false, false, false};
  std::vector<Speaker> speakers_;
  std::vector<StageCam> stageCams_;
  AutoCutConfig config_ = AutoCutConfig::DEFAULT;
  Run run_;
  runtime::Subscription stateSubscription_;
  std::shared_ptr<runtime::TaskHandle> readinessTimer_;

  std::atomic<bool> overlayActive_{false};
  std::atomic<bool> componentRefreshPending_{false};

  std::mutex cutMutex_;  // the programme subscription
  runtime::Subscription cutSubscription_;
  CutCells cutCells_;  // on the worker only

  runtime::Broadcaster<bool> running_;
  // The serial worker: posted handling, the programme stream, the state stream and the machine's timers, one task
  // at a time. Every cut is made here, so a switcher that takes a second to answer holds none of the scheduler's
  // threads.
  runtime::SerialScheduledExecutor work_;
  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
