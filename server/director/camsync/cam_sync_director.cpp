/*
 * Steers a follower camera so that it frames the persons the leader camera tracks, and can carry
 * the leader's focus over to it. Leader state updates are only stored as a snapshot; a fixed-rate
 * tick queues a step on applies_, which has CamSync::syncDetailed turn both cameras' snapshots
 * into a movement and sends it. mutex_ covers the subscriptions, tasks, snapshot and focus
 * bookkeeping, while sendMutex_ puts movements and stops in order. Steps move the follower only
 * while enabled_ is set and no blocking action is counted; the end of the last such action
 * restarts everything. Focus runs as a separate asynchronous chain of read, translate and write,
 * guarded by a generation number.
 */
#include "director/camsync/cam_sync_director.h"

#include <cmath>

#include "director/director_logger.h"
#include "geometry/math_utils.h"
#include "ptz/visca/obsbot/obsbot_values.h"
#include "runtime/errors.h"
#include "tracking/person_tracker.h"

namespace tavo::director::camsync {

// The director has to be owned by a shared_ptr, because its callbacks and tasks are built from
// weak_from_this() and shared_from_this().
std::shared_ptr<CamSyncDirector> CamSyncDirector::create(std::shared_ptr<tracking::PersonTracker> leaderTracker,
                                                         std::shared_ptr<ptz::StatefulPTZController> leaderController,
                                                         std::shared_ptr<ptz::StatefulPTZController> followerController,
                                                         director::CamSyncDirectorComponentSettings settings,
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
                                 director::CamSyncDirectorComponentSettings settings, core::Stopwatch& stopwatch,
                                 runtime::ScheduledExecutor& scheduler, runtime::Executor& workerExecutor)
    : leaderTracker_(std::move(leaderTracker)),
      leaderController_(std::move(leaderController)),
      followerController_(std::move(followerController)),
      settings_(std::move(settings)),
      stopwatch_(stopwatch),
      scheduler_(scheduler),
      applies_(workerExecutor) {}

CamSyncDirector::~CamSyncDirector() {
  std::lock_guard lock(mutex_);
  cancelSubscriptionsLocked();
}

// The flag changes before the follower is stopped. A step already under way then either sends
// before the stop or sees the cleared flag and sends nothing.
void CamSyncDirector::setEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    // Setting the same value again does nothing, so a repeated enable does not restart a running
    // synchronisation.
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

// Holds synchronisation back until the action completes or fails. The count goes up before the
// stop is sent, for the same reason as in setEnabled. The smoothing task keeps ticking meanwhile,
// but its steps return early; the focus task is cancelled and comes back with the restart in
// unblock. The count is kept while disabled too, so enabling in the middle of an action still
// waits for it.
void CamSyncDirector::pauseForAction(ptz::Completion action) {
  blockingActions_.fetch_add(1);
  if (enabled_.load()) {
    stopFollower();
    std::lock_guard lock(mutex_);
    cancelFocusSyncLocked();
  }
  // Held weakly so that an action that is still pending does not keep the director alive.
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
    // A failed or cancelled action must give its count back as well, or synchronisation would stay
    // blocked.
    if (auto self = weak.lock()) self->unblock();
  };
  action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
}

void CamSyncDirector::unblock() {
  directorLogger().info("CamSync blocking action stopped");
  // fetch_sub returns the count before the decrement. With two overlapping actions the first to
  // end gets 2 and does nothing, the second gets 1 and restarts. startSyncing itself returns early
  // if the director was disabled in the meantime.
  if (blockingActions_.fetch_sub(1) == 1) startSyncing();
}

// Tears down whatever was running and builds it anew, so it serves both a first start and a
// restart after a blocking action. If a step of the setup throws, the follower is stopped, the
// partial setup is cancelled and syncing_ stays false, while enabled_ keeps its value.
void CamSyncDirector::startSyncing() {
  bool focusNow = false;
  {
    std::lock_guard lock(mutex_);
    // Without this a restart would leave the earlier smoothing task ticking beside the new one.
    cancelSubscriptionsLocked();
    syncing_ = false;
    if (!enabled_.load()) return;
    try {
      if (!leaderController_) throw std::logic_error("No leader PTZ controller");
      auto state = leaderController_->getState();
      if (!state) throw std::logic_error("PTZ controller has no state");
      latestLeaderSnapshot_ = StateSnapshot::of(*state, stopwatch_.nanoTime());
      // NaN stands for "no previous field of view", so the first step after a start is not held at
      // an old widening.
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
      // The tick only queues the step; the geometry and the camera command run on applies_, not in
      // the scheduler's task.
      smoothingTask_ = scheduler_.scheduleAtFixedRate([self] { self->queueApplyLatestState(); },
                                                      std::chrono::nanoseconds(0), kSmoothingPeriod);
      // Enabling during a blocking action starts the smoothing task without the focus task. The
      // restart when the action ends adds it.
      if (settings_.syncFocus() && focusSyncPossible() && blockingActions_.load() == 0) {
        focusTask_ = scheduler_.scheduleAtFixedRate([self] { self->syncFocus(); }, kFocusPeriod, kFocusPeriod);
        focusNow = true;
      }
      syncing_ = true;
    } catch (const std::exception& error) {
      directorLogger().warn(error, "Failed to start CamSync smoothing loop");
      if (followerController_) followerController_->setMovement(0, 0, 0);
      cancelSubscriptionsLocked();
      return;
    }
  }
  // Both calls come after the lock is released, since syncFocus takes mutex_ itself. They spare
  // the first focus sync the wait of one kFocusPeriod.
  queueApplyLatestState();
  if (focusNow) syncFocus();
}

// The caller holds mutex_. Safe to repeat when nothing is running. It leaves syncing_ alone, so
// callers set that themselves.
void CamSyncDirector::cancelSubscriptionsLocked() {
  leaderSubscription_.cancel();
  if (smoothingTask_) smoothingTask_->cancel(false);
  smoothingTask_.reset();
  // With no stored snapshot, the next step reads the leader's state straight from its controller.
  latestLeaderSnapshot_.reset();
  lastUsedFov_.store(std::numeric_limits<double>::quiet_NaN());
  cancelFocusSyncLocked();
}

void CamSyncDirector::cancelFocusSyncLocked() {
  if (focusTask_) focusTask_->cancel(false);
  focusTask_.reset();
  lastAppliedFocus_.reset();
  focusInFlight_ = false;
  // Outdates focus operations still under way. A read begun under generation 4 that returns when
  // the counter is 5 is dropped, and cannot clear the focusInFlight_ of a newer operation.
  ++focusGeneration_;
}

void CamSyncDirector::queueApplyLatestState() {
  if (applyQueued_.exchange(true)) return;  // the queued apply reads the latest state when it runs
  try {
    applies_.execute([self = shared_from_this()] { self->runQueuedApply(); });
  } catch (const runtime::RejectedError&) {
    // The flag has to be taken back, as no queued step will clear it; otherwise later ticks would
    // all return at the check above.
    applyQueued_.store(false);  // the pool is closing
  }
}

void CamSyncDirector::runQueuedApply() {
  TAVO_DCHECK_ON_SEQUENCE(applies_);
  // Cleared before the work, not after it, so that a tick arriving during the step can queue
  // another one and newer state is not missed.
  applyQueued_.store(false);
  try {
    applyLatestState();
  } catch (const std::exception& error) {
    // A follower that refuses every step would log 30 times a second.
    const std::int64_t now = stopwatch_.nanoTime();
    // Lets through one warning per second: after one logged at 5.0 s, a failure at 5.03 s is
    // silent and one at 6.0 s is logged. A negative value means none has been logged yet. The
    // compare-exchange lets a single caller win if several get here with the same old value.
    std::int64_t last = lastFailureLogNanos_.load();
    if ((last < 0 || now - last >= 1'000'000'000) && lastFailureLogNanos_.compare_exchange_strong(last, now)) {
      directorLogger().warn(error, "CamSync step failed");
    }
  }
}

// One step in three parts: copy the snapshots under mutex_, compute without a lock, then send
// under sendMutex_. The computation therefore holds up neither leader updates nor a stop.
void CamSyncDirector::applyLatestState() {
  std::optional<StateSnapshot> leader;
  std::optional<StateSnapshot> follower;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_.load() || blockingActions_.load() > 0) return;
    // The leader normally comes from the update stream, with a direct read as fallback; the
    // follower is read afresh on every step.
    leader = latestLeaderSnapshot_ ? latestLeaderSnapshot_ : snapshot(*leaderController_);
    follower = snapshot(*followerController_);
  }
  if (!leader || !follower || !leaderTracker_) return;
  const double previous = lastUsedFov_.load();
  const auto result = CamSync::syncDetailed(*leader, *follower, *leaderTracker_, settings_, stopwatch_.nanoTime(),
                                            std::isnan(previous) ? std::nullopt : std::optional<double>(previous));
  // Becomes the previousFov of the next step, which is what lets CamSync hold the field of view
  // steady across small changes.
  lastUsedFov_.store(result.usedTarget.fov());
  std::lock_guard send(sendMutex_);
  // Checked again under the send lock: a stop that came meanwhile stays the last command.
  if (!enabled_.load() || blockingActions_.load() > 0) return;
  followerController_->setMovement(result.movement);
}

// Callers first clear enabled_ or raise blockingActions_. Because applyLatestState checks both
// under this same mutex, no movement from it can follow the stop until synchronisation is allowed
// again.
void CamSyncDirector::stopFollower() {
  std::lock_guard send(sendMutex_);
  if (followerController_) followerController_->setMovement(0, 0, 0);
}

// A dynamic_cast of a null pointer gives null, so a missing controller also counts as not
// possible.
bool CamSyncDirector::focusSyncPossible() const {
  return dynamic_cast<ptz::SupportsFocus*>(leaderController_.get()) != nullptr &&
         dynamic_cast<ptz::SupportsFocus*>(followerController_.get()) != nullptr;
}

// The caller holds mutex_. The generation alone is not enough, because the enabled flag and the
// action count change before the cancel that raises it.
bool CamSyncDirector::isCurrentFocusOperationLocked(std::uint64_t generation) const {
  return enabled_.load() && blockingActions_.load() == 0 && settings_.syncFocus() && focusGeneration_ == generation;
}

// Starts one round: read the leader's focus, then onFocusRead translates it and writes it to the
// follower, then onFocusWritten or finishFocusSync ends the round. A tick that finds a round still
// in flight is skipped, so slow cameras do not pile up requests.
void CamSyncDirector::syncFocus() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_.load() || blockingActions_.load() > 0 || !settings_.syncFocus() || !focusSyncPossible() ||
        focusInFlight_) {
      return;
    }
    focusInFlight_ = true;
    generation = focusGeneration_;
  }
  auto self = shared_from_this();
  try {
    dynamic_cast<ptz::SupportsFocus&>(*leaderController_)
        .getFocus()
        .first()
        .onComplete([self, generation](const runtime::Future<std::optional<std::shared_ptr<const ptz::Focus>>>& done) {
          if (done.hasError()) {
            self->finishFocusSync(generation, "Failed to read Cam Sync leader focus", done.error());
          } else {
            // A stream that ends without a value is passed on as a null focus, which onFocusRead
            // treats as nothing to apply.
            self->onFocusRead(done.get().value_or(nullptr), generation);
          }
        });
  } catch (...) {
    // A throw before the callback is attached has to end the round here, or focusInFlight_ would
    // stay set and block the following ticks.
    finishFocusSync(generation, "Failed to start Cam Sync leader focus read", std::current_exception());
  }
}

void CamSyncDirector::onFocusRead(const std::shared_ptr<const ptz::Focus>& focus, std::uint64_t generation) {
  std::shared_ptr<const ptz::Focus> translated;
  {
    std::lock_guard lock(mutex_);
    // An outdated round leaves focusInFlight_ untouched, since the flag may already belong to a
    // newer one.
    if (!isCurrentFocusOperationLocked(generation)) return;
    try {
      translated = translateFocus(focus);
    } catch (const std::exception& error) {
      focusInFlight_ = false;
      directorLogger().warn(error, "Failed to translate Cam Sync focus position");
      return;
    }
    // A leader without a focus to report leaves the follower's as it is.
    if (!translated || isFocusAlreadyAppliedLocked(translated)) {
      focusInFlight_ = false;
      return;
    }
  }
  // The write is started outside mutex_, because its completion handlers lock it again.
  auto self = shared_from_this();
  try {
    dynamic_cast<ptz::SupportsFocus&>(*followerController_)
        .setFocus(translated)
        .first()
        .onComplete([self, translated, generation](const runtime::Future<std::optional<std::monostate>>& done) {
          if (done.hasError()) {
            self->finishFocusSync(generation, "Failed to set Cam Sync follower focus", done.error());
          } else {
            self->onFocusWritten(translated, generation);
          }
        });
  } catch (...) {
    finishFocusSync(generation, "Failed to start Cam Sync follower focus update", std::current_exception());
  }
}

// The focus is remembered only once the write has succeeded. After a failed write the next tick
// therefore tries the same focus again.
void CamSyncDirector::onFocusWritten(const std::shared_ptr<const ptz::Focus>& focus, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!isCurrentFocusOperationLocked(generation)) return;
  lastAppliedFocus_ = focus;
  focusInFlight_ = false;
}

// Ends a failed round. Failures of an outdated generation are dropped without a log entry, and
// logging happens after the lock is released.
void CamSyncDirector::finishFocusSync(std::uint64_t generation, const char* message, std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (generation != focusGeneration_) return;
    focusInFlight_ = false;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    directorLogger().warn(e, "%s", message);
  } catch (...) {
    directorLogger().warn("%s", message);
  }
}

// A focus without a picture position, null included, is passed through unchanged. A positional one
// goes from the leader's frame to absolute angles and from there into the follower's frame,
// because the same spot lies elsewhere in the other camera's picture. Throws if a state or
// position is missing; onFocusRead catches that and ends the round.
std::shared_ptr<const ptz::Focus> CamSyncDirector::translateFocus(
    const std::shared_ptr<const ptz::Focus>& focus) const {
  using ptz::visca::obsbot::ContinuousObsbotAutoFocus;
  using ptz::visca::obsbot::ObsbotAutoFocusTrackMode;
  using ptz::visca::obsbot::ObsbotPositionalFocus;
  using ptz::visca::obsbot::StaticObsbotAutoFocus;
  const auto* positional = dynamic_cast<const ptz::PositionalAutoFocus*>(focus.get());
  if (positional == nullptr) return focus;
  auto leaderState = leaderController_->getState();
  auto followerState = followerController_->getState();
  if (!leaderState || !followerState) throw std::logic_error("PTZ controller has no state");
  auto leaderPosition = leaderState->getCurrentPosition();
  auto followerPosition = followerState->getCurrentPosition();
  if (!leaderPosition || !followerPosition) throw std::logic_error("PTZ positions are not available");
  const auto absolute = geometry::MathUtils::framePointToAbsolute(geometry::Point(positional->x(), positional->y()),
                                                                  *leaderPosition, leaderState->getFrameAspectRatio());
  const auto seen =
      geometry::MathUtils::absoluteToFramePoint(absolute, *followerPosition, followerState->getFrameAspectRatio());
  // A point outside the follower's picture is focused at its nearest edge.
  const double x = std::clamp(seen.getX(), 0.01, 0.99);
  // Frame coordinates run from 0 to 1, so a point seen at 1.2 becomes 0.99 and one at -0.3 becomes
  // 0.01.
  const double y = std::clamp(seen.getY(), 0.01, 0.99);
  const auto* obsbot = dynamic_cast<const ObsbotPositionalFocus*>(positional);
  // A positional focus that carries no track mode of its own gets GLOBAL.
  const auto mode = obsbot ? obsbot->trackMode() : ObsbotAutoFocusTrackMode::GLOBAL;
  if (dynamic_cast<const ContinuousObsbotAutoFocus*>(positional) != nullptr) {
    return std::make_shared<const ContinuousObsbotAutoFocus>(x, y, mode);
  }
  return std::make_shared<const StaticObsbotAutoFocus>(x, y, mode);
}

// Two focuses of the same kind and track mode count as equal within kFocusTolerance, so small
// shifts of the translated point do not cause a new write. Any other pairing needs equals(). The
// caller holds mutex_ and passes a non-null focus.
bool CamSyncDirector::isFocusAlreadyAppliedLocked(const std::shared_ptr<const ptz::Focus>& focus) const {
  using ptz::visca::obsbot::ContinuousObsbotAutoFocus;
  using ptz::visca::obsbot::ObsbotPositionalFocus;
  using ptz::visca::obsbot::StaticObsbotAutoFocus;
  if (!lastAppliedFocus_) return false;
  const auto* now = dynamic_cast<const ObsbotPositionalFocus*>(focus.get());
  const auto* last = dynamic_cast<const ObsbotPositionalFocus*>(lastAppliedFocus_.get());
  if (now != nullptr && last != nullptr && now->trackMode() == last->trackMode()) {
    const bool bothContinuous = dynamic_cast<const ContinuousObsbotAutoFocus*>(now) != nullptr &&
                                dynamic_cast<const ContinuousObsbotAutoFocus*>(last) != nullptr;
    const bool bothStatic = dynamic_cast<const StaticObsbotAutoFocus*>(now) != nullptr &&
                            dynamic_cast<const StaticObsbotAutoFocus*>(last) != nullptr;
    if (bothContinuous || bothStatic) return now->isCloseTo(*last, kFocusTolerance);
  }
  return focus->equals(*lastAppliedFocus_);
}

// Empty when the controller has no state, or when StateSnapshot::of rejects it; applyLatestState
// then skips the step.
std::optional<StateSnapshot> CamSyncDirector::snapshot(const ptz::StatefulPTZController& controller) const {
  auto state = controller.getState();
  if (!state) return std::nullopt;
  return StateSnapshot::of(*state, stopwatch_.nanoTime());
}

}  // namespace tavo::director::camsync
