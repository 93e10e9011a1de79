#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/mutex.h"
#include "core/stopwatch.h"
#include "director/cam_sync_director_component_settings.h"
#include "director/camsync/cam_sync.h"
#include "ptz/focus.h"
#include "ptz/single_streams.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"
#include "runtime/serial_executor.h"
#include "runtime/subscription.h"

namespace tavo::tracking {
class PersonTracker;
}

namespace tavo::director::camsync {

// Runs camera synchronisation for one follower camera: keeps the leader camera's latest state from its update
// stream, and 30 times a second computes the follower's target with CamSync and sends it the speeds. A blocking
// action (a preset move of the follower) stops the follower and pauses synchronisation until it ends. Built and
// enabled by the cam-sync director component, disabled before it is dropped.
//
// Threads: the 30 Hz task runs on the scheduled executor and only requests; applies run on the worker pool in
// a serial executor of their own, one at a time, requests while one is queued folding into it. The leader's updates
// arrive on its stream's thread, setEnabled and pauseForAction on the component's. The lock guards flags, handles and
// the leader snapshot and is never held while computing or sending; a separate send lock orders the last check and send
// of an apply against the stops, so that a stop is always the last command the follower gets.
class CamSyncDirector final : public std::enable_shared_from_this<CamSyncDirector> {
 public:
  static constexpr std::chrono::nanoseconds kSmoothingPeriod{33'333'333};

  static std::shared_ptr<CamSyncDirector> create(std::shared_ptr<tracking::PersonTracker> leaderTracker,
                                                 std::shared_ptr<ptz::StatefulPTZController> leaderController,
                                                 std::shared_ptr<ptz::StatefulPTZController> followerController,
                                                 director::CamSyncDirectorComponentSettings settings,
                                                 core::Stopwatch& stopwatch, runtime::ScheduledExecutor& scheduler,
                                                 runtime::Executor& workerExecutor);
  ~CamSyncDirector();
  CamSyncDirector(const CamSyncDirector&) = delete;
  CamSyncDirector& operator=(const CamSyncDirector&) = delete;

  // On: starts the loop. Off: stops the follower and ends the loop. The same value again does nothing.
  void setEnabled(bool enabled);
  // Runs `action` (subscribes to it) and pauses synchronisation until it completes or fails; pauses nest.
  void pauseForAction(ptz::Completion action);
  // The loop runs.
  bool isSyncing() const;
  const director::CamSyncDirectorComponentSettings& settings() const { return settings_; }

  // One apply now, on the calling thread (tests on virtual time).
  void applyLatestState();
  // One focus step now: reads the leader's focus and writes it, translated, to the follower.
  void syncFocus();

  static constexpr std::chrono::milliseconds kFocusPeriod{500};
  static constexpr double kFocusTolerance = 0.1;

 private:
  struct Private {};

 public:
  CamSyncDirector(Private, std::shared_ptr<tracking::PersonTracker> leaderTracker,
                  std::shared_ptr<ptz::StatefulPTZController> leaderController,
                  std::shared_ptr<ptz::StatefulPTZController> followerController,
                  director::CamSyncDirectorComponentSettings settings, core::Stopwatch& stopwatch,
                  runtime::ScheduledExecutor& scheduler, runtime::Executor& workerExecutor);

 private:
  void startSyncing();
  void queueApplyLatestState();
  void runQueuedApply();
  void cancelSubscriptionsLocked() TAVO_REQUIRES(mutex_);
  void unblock();
  void stopFollower();
  void cancelFocusSyncLocked() TAVO_REQUIRES(mutex_);
  bool focusSyncPossible() const;
  bool isCurrentFocusOperationLocked(std::uint64_t generation) const TAVO_REQUIRES(mutex_);
  void onFocusRead(const std::shared_ptr<const ptz::Focus>& focus, std::uint64_t generation);
  void onFocusWritten(const std::shared_ptr<const ptz::Focus>& focus, std::uint64_t generation);
  void finishFocusSync(std::uint64_t generation, const char* message, std::exception_ptr error);
  // The leader's focus point as the follower sees it; other kinds of focus pass unchanged.
  std::shared_ptr<const ptz::Focus> translateFocus(const std::shared_ptr<const ptz::Focus>& focus) const;
  bool isFocusAlreadyAppliedLocked(const std::shared_ptr<const ptz::Focus>& focus) const TAVO_REQUIRES(mutex_);
  std::optional<StateSnapshot> snapshot(const ptz::StatefulPTZController& controller) const;

  const std::shared_ptr<tracking::PersonTracker> leaderTracker_;
  const std::shared_ptr<ptz::StatefulPTZController> leaderController_;
  const std::shared_ptr<ptz::StatefulPTZController> followerController_;
  const director::CamSyncDirectorComponentSettings settings_;
  core::Stopwatch& stopwatch_;
  runtime::ScheduledExecutor& scheduler_;
  runtime::SerialExecutor applies_;

  mutable core::Mutex mutex_;
  bool syncing_ TAVO_GUARDED_BY(mutex_) = false;
  runtime::Subscription leaderSubscription_ TAVO_GUARDED_BY(mutex_);
  std::shared_ptr<runtime::TaskHandle> smoothingTask_ TAVO_GUARDED_BY(mutex_);
  std::optional<StateSnapshot> latestLeaderSnapshot_ TAVO_GUARDED_BY(mutex_);
  std::shared_ptr<runtime::TaskHandle> focusTask_ TAVO_GUARDED_BY(mutex_);
  std::uint64_t focusGeneration_ TAVO_GUARDED_BY(mutex_) = 0;  // a step of an older generation does nothing
  bool focusInFlight_ TAVO_GUARDED_BY(mutex_) = false;
  std::shared_ptr<const ptz::Focus> lastAppliedFocus_ TAVO_GUARDED_BY(mutex_);

  // Read by applies without mutex_; enabled_ is written under it.
  std::atomic<bool> enabled_{false};
  std::atomic<int> blockingActions_{0};
  std::atomic<bool> applyQueued_{false};
  // The previous used field of view; NaN when there is none.
  std::atomic<double> lastUsedFov_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<std::int64_t> lastFailureLogNanos_{-1};

  // Held across the last check and send of an apply and across each stop.
  core::Mutex sendMutex_;
};

}  // namespace tavo::director::camsync
