/*
 * Runs one VISCA camera over UDP: connects, polls position and zoom, notices silence and
 * reconnects, and turns move requests into commands. Continuous moves go through the drive lane on
 * the caller's thread, while absolute moves, polling and retries run as executor tasks that hold
 * only a weak reference to the controller. Replies land in the shared state object, which the
 * speed calculations, the polling rate and the futures of moves read back. monitor_ guards the
 * timers and the reconnect bookkeeping, commandMutex_ the order of moves, and closed_ stops tasks
 * that are already scheduled.
 */
#include "ptz/visca/visca_ptz_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <typeinfo>

#include "core/int_conversion.h"
#include "core/interruption.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/move_speed.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca {

namespace {

using namespace std::chrono_literals;

constexpr int kInquiryLockMillis = 60;
constexpr int kInquiryReplyMillis = 60;
constexpr int kPositionLockMillis = 2000;
constexpr int kPositionReplyMillis = 500;
constexpr int kGainReplyMillis = 100;
constexpr double kMoveTolerance = 0.001;
constexpr std::chrono::milliseconds kMoveSettle{600};
constexpr std::chrono::seconds kMoveLimit{5};
constexpr std::chrono::milliseconds kFreshReadAge{1500};
constexpr std::chrono::seconds kFreshReadLimit{3};
constexpr std::chrono::seconds kGainReplyWait{2};

// A null on either side counts as different, so the first command after construction is not taken
// for a repeat.
bool sameCommand(const CommandPtr& a, const CommandPtr& b) {
  return a && b && typeid(*a) == typeid(*b) && a->getPayload() == b->getPayload();
}

// now - since, saturating: the unset times are the smallest 64-bit value.
std::int64_t elapsedSince(std::int64_t now, std::int64_t since) {
  std::int64_t difference = 0;
  // With now at 0 and the smallest value as since, the difference would be 2^63, one more than
  // fits; the largest value then reads as long overdue.
  if (__builtin_sub_overflow(now, since, &difference)) return std::numeric_limits<std::int64_t>::max();
  return difference;
}

}  // namespace

// Opens no connection; that waits for setup. The client is built from state_ and the lane from
// client_, so the members must keep being initialised in that order.
ViscaPTZController::ViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                                       std::shared_ptr<ViscaPTZState> state)
    : address_(std::move(options.address)),
      executor_(context.executor),
      stopwatch_(context.stopwatch),
      state_(std::move(state)),
      client_(ViscaClient::create(state_, context.socket, context.stopwatch)),
      driveLane_(std::make_shared<ViscaDriveLane>(client_, context.executor)),
      stateUpdateIntervalMillis_(options.stateUpdateIntervalMillis),
      home_(options.home),
      returnToHomeSpeed_(1.0) {
  setReturnToHomeSpeed(options.returnToHomeSpeed);
}

ViscaPTZController::~ViscaPTZController() {
  if (!closed_.load()) close();
}

std::optional<geometry::PTZPosition> ViscaPTZController::getHomePosition() const {
  std::lock_guard lock(homeMutex_);
  return home_;
}

void ViscaPTZController::setHomePosition(std::optional<geometry::PTZPosition> home) {
  std::lock_guard lock(homeMutex_);
  home_ = home;
}

void ViscaPTZController::setReturnToHomeSpeed(double speed) {
  // NaN is caught first because std::clamp would pass it through. A speed of 0 becomes 0.01, so a
  // return home always has a positive speed.
  returnToHomeSpeed_.store(std::isnan(speed) ? 1.0 : std::clamp(speed, 0.01, 1.0));
}

bool ViscaPTZController::requireConnected() const {
  if (state_->getConnectionState() == ConnectionState::CONNECTED) return true;
  ptzLogger().debug("VISCA controller not connected, ignoring move request");
  return false;
}

// --- Set-up, polling, watchdog and reconnection ---

Completion ViscaPTZController::setup() {
  {
    std::lock_guard lock(monitor_);
    // Thrown to the caller at once, whereas the connecting below happens when the returned
    // completion is subscribed to.
    if (periodicTask_) throw std::logic_error("Controller already setup");
  }
  auto weak = weakSelf();
  return Completion([weak](const runtime::SinkPtr<std::monostate>& sink) {
    auto self = weak.lock();
    if (!self) {
      sink->complete();
      return;
    }
    self->state_->setConnectionState(ConnectionState::CONNECTING);
    self->state_->onUpdateState();
    ptzLogger().info("Connecting...");
    try {
      self->client_->connect(self->address_);
      self->vendorSetup();
      ptzLogger().info("Opened UDP socket");
      // The first connection counts as made when nothing threw, without looking for a reply. A
      // silent camera is then found by the watchdog, while a reconnect does insist on a reply.
      self->markConnected();
    } catch (const std::exception& e) {
      ptzLogger().error("Failed to connect: %s", e.what());
      self->markDisconnected();
    }
    // The timers start even after a failed connect: both do nothing while disconnected and pick up
    // again once a reconnect succeeds.
    self->scheduleTasks();
    if (self->state_->getConnectionState() == ConnectionState::DISCONNECTED) self->scheduleReconnect(0);
    // Completes after a failure as well; callers learn the outcome from the connection state.
    sink->complete();
  });
}

void ViscaPTZController::logSetupStep(const char* step) const {
  if (reconnectFailures_.count() > 0) {
    ptzLogger().debug("%s", step);
  } else {
    ptzLogger().info("%s", step);
  }
}

void ViscaPTZController::markConnected() {
  // Stored before the state turns CONNECTED, so the watchdog cannot judge a new connection by the
  // time of an old one.
  connectedAtNanos_.store(stopwatch_.nanoTime());
  state_->setConnectionState(ConnectionState::CONNECTED);
  state_->onUpdateState();
}

void ViscaPTZController::markDisconnected() {
  state_->setConnectionState(ConnectionState::DISCONNECTED);
  state_->onUpdateState();
}

void ViscaPTZController::scheduleTasks() {
  std::lock_guard lock(monitor_);
  // close sets closed_ before it takes monitor_. So either this check sees it, or close finds the
  // tasks made here and cancels them.
  if (closed_.load() || periodicTask_) return;
  auto weak = weakSelf();
  auto interval = std::chrono::milliseconds(std::max(1, stateUpdateIntervalMillis_));
  periodicTask_ = executor_.scheduleAtFixedRate(
      [weak] {
        if (auto self = weak.lock()) self->periodicallyUpdateState();
      },
      interval, interval);
  watchdogTask_ = executor_.scheduleAtFixedRate(
      [weak] {
        if (auto self = weak.lock()) self->checkConnection();
      },
      kWatchdogPeriod, kWatchdogPeriod);
}

// Sends at most one inquiry per tick. With an interval of 100 ms, pan/tilt is due after more than
// 50 ms while moving and 250 ms at rest, zoom after 50 ms and 450 ms.
void ViscaPTZController::periodicallyUpdateState() {
  if (state_->getConnectionState() != ConnectionState::CONNECTED) return;
  auto now = stopwatch_.nanoTime();
  // A NaN speed counts as moving.
  bool panTiltMoving = state_->getPanSpeed() != 0.0 || state_->getTiltSpeed() != 0.0;
  bool zoomMoving = state_->getZoomSpeed() != 0.0;
  std::int64_t panTiltDue =
      std::int64_t{core::truncateToInt((panTiltMoving ? 0.5 : 2.5) * stateUpdateIntervalMillis_)} * 1'000'000;
  std::int64_t zoomDue =
      std::int64_t{core::truncateToInt((zoomMoving ? 0.5 : 4.5) * stateUpdateIntervalMillis_)} * 1'000'000;
  auto panTiltAge = elapsedSince(now, lastPanTiltInquiryNanos_);
  auto zoomAge = elapsedSince(now, lastZoomInquiryNanos_);

  CommandPtr inquiry;
  bool panTilt = false;
  // When both are due the older one goes first, and pan/tilt wins a tie. At ages of 300 ms and 500
  // ms at rest, zoom is asked now and pan/tilt at a later tick, so neither starves the other.
  if (panTiltAge > panTiltDue && (zoomAge <= zoomDue || zoomAge <= panTiltAge)) {
    inquiry = std::make_shared<GetPanTiltPositionCommand>();
    panTilt = true;
  } else if (zoomAge > zoomDue) {
    inquiry = std::make_shared<GetZoomPositionCommand>();
  } else {
    return;
  }
  try {
    // The time is noted only after the send returns, so an inquiry that threw stays due at the
    // next tick.
    client_->sendCommands({inquiry}, kInquiryLockMillis, kInquiryReplyMillis);
    (panTilt ? lastPanTiltInquiryNanos_ : lastZoomInquiryNanos_) = now;
  } catch (const core::InterruptedError&) {
    // Passed on to the executor, so that an interrupted task ends instead of being logged as a
    // failed send.
    throw;
  } catch (const std::exception& e) {
    ptzLogger().warn("Sending state update commands failed: %s", e.what());
  }
}

void ViscaPTZController::checkConnection() {
  if (closed_.load() || state_->getConnectionState() != ConnectionState::CONNECTED) return;
  auto reference = connectedAtNanos_.load();
  auto lastReply = client_->getLastReplyNanos();
  // Silence counts from the later of the last reply and the connect, which gives a new connection
  // the full period even if the last reply is old. The no-reply marker is not a time and must stay
  // out of the comparison.
  if (lastReply != ViscaClient::kNoReply) reference = std::max(reference, lastReply);
  if (elapsedSince(stopwatch_.nanoTime(), reference) < kLostAfterNanos) return;
  ptzLogger().warn("Lost VISCA connection to %s", address_.text());
  markDisconnected();
  scheduleReconnect(0);
}

void ViscaPTZController::scheduleReconnect(int delayMillis) {
  std::lock_guard lock(monitor_);
  if (closed_.load() || state_->getConnectionState() == ConnectionState::CONNECTED) return;
  // Allows one pending attempt at a time, however many callers ask for one.
  if (reconnectTask_ && !reconnectTask_->isDone()) return;
  auto weak = weakSelf();
  reconnectTask_ = executor_.schedule(
      [weak] {
        if (auto self = weak.lock()) self->attemptReconnect();
      },
      std::chrono::milliseconds(std::max(1, delayMillis)));
}

void ViscaPTZController::attemptReconnect() {
  std::stop_source stop;
  {
    std::lock_guard lock(monitor_);
    // Must be cleared before the attempt: this task is not done while it runs, so
    // scheduleReconnect at the end would otherwise see it as pending and never plan the next try.
    reconnectTask_.reset();
    if (closed_.load() || state_->getConnectionState() == ConnectionState::CONNECTED) return;
    // Shares its stop state with the local source, so close can interrupt an attempt that is
    // waiting on the camera.
    reconnectStop_ = stop;
  }
  // Noted before connecting: opening a UDP socket succeeds with nobody listening, so only a reply
  // counted during this attempt proves the camera is there.
  auto noted = client_->getReplyCount();
  bool retrying = reconnectFailures_.count() > 0;
  client_->setQuietTimeouts(retrying);
  if (retrying) {
    TAVO_LOG_DEBUG(ptzLogger(), "Trying to reconnect VISCA controller at %s", address_.text());
  } else {
    ptzLogger().info("Trying to reconnect VISCA controller at %s", address_.text());
  }
  bool answered = false;
  try {
    core::ScopedStopToken scope(stop.get_token());
    client_->connect(address_);
    vendorSetup();
    // Reached only if vendorSetup did not throw. A camera that replies but fails its set-up
    // therefore leaves answered false and is tried again.
    answered = client_->getReplyCount() > noted;
    if (answered && !closed_.load()) {
      reconnectFailures_.recovered();
      client_->setQuietTimeouts(false);
      markConnected();
      ptzLogger().info("Reconnected VISCA controller at %s", address_.text());
    } else {
      reconnectFailures_.failed("VISCA reconnect attempt for " + address_.text() + " received no response");
    }
  } catch (const std::exception& e) {
    reconnectFailures_.failed("VISCA reconnect attempt failed for " + address_.text() + ": " + e.what());
  }
  {
    std::lock_guard lock(monitor_);
    reconnectStop_.reset();
  }
  if (!answered && !closed_.load()) scheduleReconnect(kReconnectRetryMillis);
}

void ViscaPTZController::close() {
  ptzLogger().info("Closing");
  // Set before monitor_ is taken, so that a task or retry being planned at this moment is either
  // refused or cancelled below.
  closed_.store(true);
  {
    std::lock_guard lock(monitor_);
    if (periodicTask_) periodicTask_->cancel(true);
    if (watchdogTask_) watchdogTask_->cancel(true);
    if (reconnectTask_) reconnectTask_->cancel(true);
    reconnectTask_.reset();
    if (reconnectStop_) reconnectStop_->request_stop();
  }
  // Called after monitor_ is released, because a running reconnect attempt needs that lock to
  // finish.
  client_->close();
}

// --- Continuous moves ---

void ViscaPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  // A continuous move while disconnected is dropped, with no error to the caller.
  if (!requireConnected()) return;
  state_->setSpeeds(panSpeed, tiltSpeed, zoomSpeed);
  {
    // Covers the last commands and the hand-over. It is also the lock of moveToPosition.
    std::lock_guard lock(commandMutex_);
    std::vector<CommandPtr> drives;
    try {
      auto panTilt = getPanTiltCommand(panSpeed, tiltSpeed);
      sendCommand(panTilt, lastPanTiltCommand_, panTiltRepeatCount_, getPanTiltResendLimit(), drives);
      lastPanTiltCommand_ = panTilt;
      auto zoom = getZoomCommand(zoomSpeed);
      sendCommand(zoom, lastZoomCommand_, zoomRepeatCount_, getZoomResendLimit(), drives);
      lastZoomCommand_ = zoom;
    } catch (const std::exception& e) {
      // A drive built before the failure is still offered below: if only the zoom command throws,
      // the pan/tilt drive goes out.
      ptzLogger().error("Could not build ptz commands: %s", e.what());
    }
    // One hand-over for both, still under the lock, so that concurrent callers' drives reach the wire in the
    // order their repeats were counted.
    driveLane_->offer(std::move(drives));
  }
  // The state's followers hear of the new speeds once the drives are on their way: handing the state to them
  // wakes their pool threads, which held every drive back by as long.
  state_->onUpdateState();
}

// Only adds the command to drives; the lane does the sending. A new command resets the count, and
// a repeat passes until the limit: with a limit of 3, the first and three repeats go out and the
// fourth repeat is dropped. The repeats matter because a UDP datagram can be lost.
void ViscaPTZController::sendCommand(const CommandPtr& command, const CommandPtr& previous,
                                     std::atomic<int>& repeatCount, int limit, std::vector<CommandPtr>& drives) {
  if (sameCommand(command, previous)) {
    if (repeatCount.fetch_add(1) + 1 > limit) return;
  } else {
    repeatCount.store(0);
  }
  drives.push_back(command);
}

CommandPtr ViscaPTZController::getPanTiltCommand(double panSpeed, double tiltSpeed) {
  auto pan = panSpeed > 0 ? PanDirection::RIGHT : panSpeed < 0 ? PanDirection::LEFT : PanDirection::STOP;
  auto tilt = tiltSpeed > 0 ? TiltDirection::UP : tiltSpeed < 0 ? TiltDirection::DOWN : TiltDirection::STOP;
  // Scales the speed by the current view, so the picture moves alike at any zoom. Speed 1 gives
  // the field of view itself; 0.5 at 90 degrees gives 2 * atan(0.5), about 53 degrees.
  double panAngleSpeed = 2.0 * std::atan(std::abs(panSpeed) * std::tan(state_->getHorizontalFOV() / 2.0));
  double tiltAngleSpeed = 2.0 * std::atan(std::abs(tiltSpeed) * std::tan(state_->getVerticalFOV() / 2.0));
  auto values = state_->getModelValues();
  // Raw speed 0 is still a moving step, so requests below 80% of it become a stop by direction. If
  // that step were 0.010, a request of 0.009 would run at it and 0.007 would stop.
  if (values->panFromRawSpeed(0) * 0.8 > panAngleSpeed) {
    pan = PanDirection::STOP;
    panAngleSpeed = 0.0;
  }
  if (values->tiltFromRawSpeed(0) * 0.8 > tiltAngleSpeed) {
    tilt = TiltDirection::STOP;
    tiltAngleSpeed = 0.0;
  }
  return std::make_shared<SetPanTiltSpeedCommand>(pan, values->panToRawSpeed(panAngleSpeed), tilt,
                                                  values->tiltToRawSpeed(tiltAngleSpeed),
                                                  values->usesExtendedPanTiltSpeeds());
}

CommandPtr ViscaPTZController::getZoomCommand(double zoomSpeed) {
  auto direction = zoomSpeed > 0 ? ZoomDirection::TELE : zoomSpeed < 0 ? ZoomDirection::WIDE : ZoomDirection::STOP;
  // Speed 1.0 gives 7.5, truncated to 7, and 0.5 gives 3. A speed of 0.1 gives step 0 but keeps
  // its direction, so it zooms at the slowest step instead of stopping.
  int speed = std::min(7, core::truncateToInt(std::abs(zoomSpeed) * 7.5));
  return std::make_shared<SetZoomSpeedCommand>(direction, speed);
}

std::vector<ViscaPositionCapability::Send> ViscaPTZController::viscaPositionSends(const ViscaPositionRequest& request) {
  std::vector<CommandPtr> commands;
  if (request.pan) {
    // One VISCA command carries both axes, so pan cannot be sent without a tilt target.
    if (!request.tilt) throw std::invalid_argument("pan and tilt must either both be set or both be null");
    auto model = state_->getModelValues();
    bool extended = model && model->usesExtendedPanTiltPositions();
    commands.push_back(std::make_shared<SetPanTiltPositionCommand>(*request.pan, request.panSpeed, *request.tilt,
                                                                   request.tiltSpeed, false, extended));
  }
  if (request.zoom) commands.push_back(std::make_shared<SetZoomPositionCommand>(*request.zoom));
  std::vector<Send> sends;
  // Nothing is sent until a Send is called, and that must happen while this controller is alive,
  // since the lambda captures this.
  for (auto& command : commands) sends.push_back([this, command] { return sendCommandsLater({command}); });
  return sends;
}

// The result follows the task: it completes once the commands are sent and fails with the
// exception of a failed send. It completes without sending when disconnected or when the
// controller is gone before the task runs.
Completion ViscaPTZController::sendCommandsLater(std::vector<CommandPtr> commands) {
  if (!requireConnected()) return Completion::empty();
  runtime::Promise<void> promise;
  auto weak = weakSelf();
  try {
    executor_.execute([weak, commands, promise] {
      auto self = weak.lock();
      if (!self) {
        promise.setValue();
        return;
      }
      try {
        self->client_->sendCommands(commands, kInquiryLockMillis, kInquiryReplyMillis);
        promise.setValue();
      } catch (const std::exception& e) {
        ptzLogger().error("Could not send ptz commands: %s: %s", commandListText(commands), e.what());
        promise.setError(std::current_exception());
      }
    });
  } catch (const std::exception& e) {
    // The executor refused the task, so nobody would ever settle the promise; the failure is
    // returned directly.
    ptzLogger().error("Could not send ptz commands: %s: %s", commandListText(commands), e.what());
    return Completion::failed(std::current_exception());
  }
  return fromFuture(promise.future());
}

// --- Absolute moves ---

runtime::Future<void> ViscaPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  // Any other speed would go out as the fastest one.
  requireSpeedValue(speed);
  if (!requireConnected()) return MoveNotSentError::notConnected();
  std::lock_guard lock(commandMutex_);
  // A new move replaces the old one, so whoever still waits for the earlier future sees it
  // cancelled.
  currentAction_.cancel();
  // The watch for arrival is set up before the commands are sent, so the action already exists
  // during the start delay.
  currentAction_ = toFuture(state_->untilNoLongerApproximating(PTZState::ptzDistance(pan, tilt, fov), kMoveTolerance,
                                                               kMoveSettle, kMoveLimit));
  auto weak = weakSelf();
  executor_.schedule(
      [weak, pan, tilt, fov, speed] {
        if (auto self = weak.lock()) self->sendPositionCommands(pan, tilt, fov, speed);
      },
      kAbsoluteMoveDelay);
  return currentAction_;
}

void ViscaPTZController::sendPositionCommands(double pan, double tilt, double fov, double speed) {
  // The delayed task may fire after close, which does not cancel it, so the check belongs here.
  if (closed_.load()) return;
  try {
    auto values = state_->getModelValues();
    // Asking for the largest possible speed yields the fastest raw pan step. With a top of 24,
    // speed 0.5 gives 12. The same number is used for tilt.
    int top = values->panToRawSpeed(std::numeric_limits<double>::max());
    int rawSpeed = top;
    if (speed > 0 && speed <= 1) rawSpeed = std::clamp(core::truncateToInt(speed * top), 0, top);
    std::vector<CommandPtr> commands{std::make_shared<SetPanTiltPositionCommand>(
                                         values->panToRawPosition(pan), rawSpeed, values->tiltToRawPosition(tilt),
                                         rawSpeed, false, values->usesExtendedPanTiltPositions()),
                                     getZoomPositionCommand(fov, speed)};
    // Waits up to 2000 ms for the command lock, against 60 ms for an inquiry, since a position is
    // sent once and not repeated. A lock not had in time drops the move with just the warning.
    if (!client_->sendCommands(commands, kPositionLockMillis, kPositionReplyMillis)) {
      ptzLogger().warn("Failed to acquire lock (move to position)");
    }
  } catch (const core::InterruptedError&) {
    throw;
  } catch (const std::exception& e) {
    ptzLogger().error("Sending position commands failed: %s", e.what());
  }
}

CommandPtr ViscaPTZController::getZoomPositionCommand(double fov, double speed) const {
  int raw = state_->getModelValues()->fovToRawPosition(normalizeTargetFovForRawZoom(fov));
  if (!supportsZoomPositionWithSpeed()) return std::make_shared<SetZoomPositionCommand>(raw);
  // Speed 0.5 gives step 3; a speed outside (0, 1] falls back to the fastest step, 7.
  int zoomSpeed = speed > 0 && speed <= 1 ? std::min(7, core::truncateToInt(speed * 7.5)) : 7;
  return std::make_shared<SetZoomPositionWithSpeedCommand>(raw, zoomSpeed);
}

// Tells where a request would really end up within the model's limits. An fov that was not altered
// is handed back as the caller gave it, so converting there and back adds no rounding. Without
// model values the request is returned unchanged.
geometry::PTZPosition ViscaPTZController::reachablePosition(double pan, double tilt, double fov) const {
  auto values = state_->getModelValues();
  if (!values) return geometry::PTZPosition(pan, tilt, fov);
  const double sentFov = normalizeTargetFovForRawZoom(fov);
  const auto reached = values->reachablePosition(pan, tilt, sentFov);
  return geometry::PTZPosition(reached.pan(), reached.tilt(),
                               reached.fov() == sentFov ? fov : targetFovOfNormalizedFov(reached.fov()));
}

runtime::Future<void> ViscaPTZController::returnToDefaultPosition() {
  auto speed = returnToHomeSpeed_.load();
  if (auto home = getHomePosition()) return moveToPosition(home->pan(), home->tilt(), home->fov(), speed);
  ptzLogger().warn("No home position set, moving to 0, 0, Math.PI");
  return moveToPosition(0.0, 0.0, std::numbers::pi, speed);
}

// --- Gain, focus and reads ---

runtime::Stream<double> ViscaPTZController::getGain() {
  // Asked once per call of getGain, not per subscriber.
  sendCommandsLater({std::make_shared<GetGainCommand>()});
  auto state = state_;
  auto& timer = executor_;
  return runtime::Stream<double>([state, &timer](const runtime::SinkPtr<double>& sink) {
    auto task = timer.schedule(
        [state, sink] {
          auto gain = state->getGainValue();
          // Read two seconds after subscribing, from whatever the state then holds: raw gain 5
          // gives 15.0, and no reply so far gives 0.0.
          sink->next(gain ? gain->gain * 3.0 : 0.0);
          sink->complete();
        },
        kGainReplyWait);
    // Unsubscribing early cancels the timer, so no value follows.
    sink->subscription()->addTeardown([task] { task->cancel(false); });
  });
}

Completion ViscaPTZController::setGain(std::optional<double> gain) {
  if (!gain) {
    ptzLogger().info("Automatic gain is not supported over VISCA, the gain of %s stays as it is", address_.text());
    return Completion::empty();
  }
  if (!requireConnected()) return Completion::empty();
  auto weak = weakSelf();
  return Completion([weak, gainDb = *gain](const runtime::SinkPtr<std::monostate>& sink) {
    if (auto self = weak.lock()) {
      // The inverse of the factor 3 in getGain: 10 dB gives 3.33 and level 3, 4.5 dB gives 1.5 and
      // level 2, and 100 dB is held at 15.
      int level = std::clamp(core::truncateToInt(core::roundHalfUp(gainDb / 3.0)), 0, 15);
      auto command = std::make_shared<SetGainCommand>(level);
      try {
        self->client_->sendCommands({command}, kInquiryLockMillis, kGainReplyMillis);
      } catch (const std::exception& e) {
        ptzLogger().error("Could not send ptz command: %s: %s", command->toString(), e.what());
      }
    }
    // Completes even if the send failed or the controller is gone; a failed send shows only in the
    // log.
    sink->complete();
  });
}

Completion ViscaPTZController::setAutoFocus(bool) {
  sendCommandsLater({std::make_shared<SetFocusModeCommand>(false)});
  return Completion::empty();
}

void ViscaPTZController::setAutoFocusCoordinates(double, double) {
  ptzLogger().warn("Setting focus position not supported");
}

runtime::Stream<std::shared_ptr<PTZState>> ViscaPTZController::awaitFreshSuccessfulPtzRead() {
  return state_->awaitFreshSuccessfulPtzRead(kFreshReadAge, stopwatch_, kFreshReadLimit);
}

runtime::Stream<std::shared_ptr<PTZState>> ViscaPTZController::awaitNextSuccessfulPtzRead(
    std::chrono::nanoseconds timeout) {
  return state_->awaitNextSuccessfulPtzRead(timeout);
}

// Sends no inquiry of its own; it waits for a read that the periodic polling brings in.
runtime::Stream<std::shared_ptr<PTZState>> ViscaPTZController::refreshPtzState(std::chrono::nanoseconds timeout) {
  return awaitNextSuccessfulPtzRead(timeout);
}

}  // namespace tavo::ptz::visca
