#include "director/camsync/cam_sync_director.h"

#include <cmath>

#include "director/director_logger.h"
#include "runtime/errors.h"
#include "tracking/person_tracker.h"

namespace tavo::director::camsync {

std::shared_ptr<CamSyncDirector> CamSyncDirector::create(std::shared_ptr<tracking::PersonTracker> leaderTracker,
                                                         std::shared_ptr<ptz::StatefulPTZController> leaderController,
                                                         std::shared_ptr<ptz::StatefulPTZController> followerController,
                                                         devices::CamSyncDirectorComponentSettings settings,
                                                         core::Stopwatch& stopwatch,
                                                         runtime::ScheduledExecutor& scheduler,
                                                         runtime::Executor& workerExecutor) {
  return std::make_shared<CamSyncDirector>(Private{}, std::move(leaderTracker), std::move(leaderController),
                                           std::move(followerController), std::move(settings), stopwatch, scheduler,
                                           workerExecutor);
}

CamSyncDirector::CamSyncDirector(Private, std::shared_ptr<tracking::PersonTracker> leaderTracker,
                                 std::shared_ptr<ptz::StatefulPTZController> leaderController,
                                 std::shared_ptr<ptz::StatefulPTZController> followerController,
                                 devices::CamSyncDirectorComponentSettings settings, core::Stopwatch& stopwatch,
                                 runtime::ScheduledExecutor& scheduler, runtime::Executor& workerExecutor)
    : leaderTracker_(std::move(leaderTracker)),
      leaderController_(std::move(leaderController)),
      followerController_(std::move(followerController)),
      settings_(std::move(settings)),
      stopwatch_(stopwatch),
      scheduler_(scheduler),
      workerExecutor_(workerExecutor) {}

CamSyncDirector::~CamSyncDirector() {
  std::lock_guard lock(mutex_);
  cancelSubscriptionsLocked();
}

void CamSyncDirector::setEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    if (enabled_.load() == enabled) return;
    enabled_.store(enabled);
  }
  if (enabled) {
    startSyncing();
    return;
  }
  stopFollower();
  std::lock_guard lock(mutex_);
  cancelSubscriptionsLocked();
  syncing_ = false;
}

bool CamSyncDirector::isSyncing() const {
  std::lock_guard lock(mutex_);
  return syncing_;
}

void CamSyncDirector::pauseForAction(ptz::Completion action) {
  blockingActions_.fetch_add(1);
  if (enabled_.load()) stopFollower();
  std::weak_ptr<CamSyncDirector> weak = weak_from_this();
  runtime::Observer<std::monostate> observer;
  observer.onComplete = [weak] {
    if (auto self = weak.lock()) self->unblock();
  };
  observer.onError = [weak](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const runtime::CancelledError&) {
      directorLogger().info("CamSync blocking action was cancelled");
    } catch (const std::exception& e) {
      directorLogger().warn(e, "Exception during CamSync block action");
    } catch (...) {
      directorLogger().warn("Exception during CamSync block action");
    }
    if (auto self = weak.lock()) self->unblock();
  };
  action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
}

void CamSyncDirector::unblock() {
  directorLogger().info("CamSync blocking action stopped");
  if (blockingActions_.fetch_sub(1) == 1) startSyncing();
}

void CamSyncDirector::startSyncing() {
  {
    std::lock_guard lock(mutex_);
    cancelSubscriptionsLocked();
    syncing_ = false;
    if (!enabled_.load()) return;
    try {
      if (!leaderController_) throw std::logic_error("No leader PTZ controller");
      auto state = leaderController_->getState();
      if (!state) throw std::logic_error("PTZ controller has no state");
      latestLeaderSnapshot_ = StateSnapshot::of(*state, stopwatch_.nanoTime());
      lastUsedFov_.store(std::numeric_limits<double>::quiet_NaN());
      std::weak_ptr<CamSyncDirector> weak = weak_from_this();
      leaderSubscription_ = state->getUpdateStream().subscribe([weak](const std::shared_ptr<ptz::PTZState>& update) {
        auto self = weak.lock();
        if (!self || !update) return;
        std::lock_guard lock(self->mutex_);
        self->latestLeaderSnapshot_ = StateSnapshot::of(*update, self->stopwatch_.nanoTime());
      });
      // The task holds the director; cancelling it when synchronisation ends lets the director go.
      auto self = shared_from_this();
      smoothingTask_ = scheduler_.scheduleAtFixedRate([self] { self->queueApplyLatestState(); },
                                                      std::chrono::nanoseconds(0), kSmoothingPeriod);
      syncing_ = true;
    } catch (const std::exception& error) {
      directorLogger().warn(error, "Failed to start CamSync smoothing loop");
      if (followerController_) followerController_->setMovement(0, 0, 0);
      cancelSubscriptionsLocked();
      return;
    }
  }
  queueApplyLatestState();
}

void CamSyncDirector::cancelSubscriptionsLocked() {
  leaderSubscription_.cancel();
  if (smoothingTask_) smoothingTask_->cancel(false);
  smoothingTask_.reset();
  latestLeaderSnapshot_.reset();
  lastUsedFov_.store(std::numeric_limits<double>::quiet_NaN());
}

void CamSyncDirector::queueApplyLatestState() {
  applyRequested_.store(true);
  if (!applyRunning_.exchange(true)) {
    auto self = shared_from_this();
    workerExecutor_.execute([self] { self->drainApplyRequests(); });
  }
}

void CamSyncDirector::drainApplyRequests() {
  try {
    do {
      applyRequested_.store(false);
      applyLatestState();
    } while (applyRequested_.load());
  } catch (const std::exception& error) {
    // A follower that refuses every step would log 30 times a second.
    const std::int64_t now = stopwatch_.nanoTime();
    std::int64_t last = lastFailureLogNanos_.load();
    if ((last < 0 || now - last >= 1'000'000'000) && lastFailureLogNanos_.compare_exchange_strong(last, now)) {
      directorLogger().warn(error, "CamSync step failed");
    }
  }
  applyRunning_.store(false);
  if (applyRequested_.load() && !applyRunning_.exchange(true)) {
    auto self = shared_from_this();
    workerExecutor_.execute([self] { self->drainApplyRequests(); });
  }
}

void CamSyncDirector::applyLatestState() {
  std::optional<StateSnapshot> leader;
  std::optional<StateSnapshot> follower;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_.load() || blockingActions_.load() > 0) return;
    leader = latestLeaderSnapshot_ ? latestLeaderSnapshot_ : snapshot(*leaderController_);
    follower = snapshot(*followerController_);
  }
  if (!leader || !follower || !leaderTracker_) return;
  const double previous = lastUsedFov_.load();
  const auto result = CamSync::syncDetailed(*leader, *follower, *leaderTracker_, settings_, stopwatch_.nanoTime(),
                                            std::isnan(previous) ? std::nullopt : std::optional<double>(previous));
  lastUsedFov_.store(result.usedTarget.fov());
  std::lock_guard send(sendMutex_);
  // Checked again under the send lock: a stop that came meanwhile stays the last command.
  if (!enabled_.load() || blockingActions_.load() > 0) return;
  followerController_->setMovement(result.movement);
}

void CamSyncDirector::stopFollower() {
  std::lock_guard send(sendMutex_);
  if (followerController_) followerController_->setMovement(0, 0, 0);
}

std::optional<StateSnapshot> CamSyncDirector::snapshot(const ptz::StatefulPTZController& controller) const {
  auto state = controller.getState();
  if (!state) return std::nullopt;
  return StateSnapshot::of(*state, stopwatch_.nanoTime());
}

}  // namespace tavo::director::camsync
