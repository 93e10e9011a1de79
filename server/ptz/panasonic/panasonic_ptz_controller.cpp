/*
 * Moves the camera by letting callers choose a strategy that a fixed-rate task then runs, while a
 * second task polls the position into the shared state. Both tasks start only when all four setup
 * requests have been answered. The strategy and the current action are guarded by actionLock_, the
 * task handles by tasksMutex_, and each tick runs under a gate that close() shuts for good. The
 * client sits in an atomic pointer that close() empties, so methods take their own copy first and
 * answer with an error or do nothing when it is null.
 */
#include "ptz/panasonic/panasonic_ptz_controller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "core/error_text.h"
#include "core/java_text.h"
#include "core/logging.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/panasonic/http_panasonic_ptz_client.h"
#include "ptz/panasonic/panasonic_values.h"

namespace tavo::ptz::panasonic {
namespace {

// Waits up to `wait` for the lock by trying again and again. The standard timed lock waits in
// pthread_mutex_clocklock, which the thread sanitizer does not see, so it would take every access the lock
// guards for a race.
bool tryLockFor(std::unique_lock<std::recursive_mutex>& lock, std::chrono::nanoseconds wait) {
  // The lock is tried before the deadline is looked at, so even a wait of zero makes one attempt.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

using namespace commands;

// Polling is slower than the strategy: an update time of 40 ms gives a poll period of 92 ms.
constexpr double kPollPeriodFactor = 2.3;
// One step above kStopSpeed, so the smallest raw speed that still zooms towards tele.
constexpr std::int32_t kSlowestTeleZoomSpeed = 51;
constexpr std::int32_t kStopSpeed = 50;

const core::Logger& logger() {
  static const core::Logger instance("tavo.ptz.panasonic.PanasonicPTZController");
  return instance;
}

// The clamp also turns -1 into 0.01, so going home uses the transition strategy and never the fast
// preset that -1 selects in moveToPosition.
PanasonicPTZController::Settings checked(PanasonicPTZController::Settings settings) {
  settings.returnToHomeSpeed = std::clamp(settings.returnToHomeSpeed, 0.01, 1.0);
  return settings;
}

std::exception_ptr closedError() {
  return std::make_exception_ptr(std::logic_error("PTZ controller is closed"));
}

// Runs `next` only for a delivered reply. There is no error handler here, so a chain of these
// calls simply stops at the first request that fails.
void whenAnswered(const runtime::Stream<std::string>& reply, std::function<void()> next) {
  reply.subscribe([next = std::move(next)](const std::string&) { next(); }).release();
}

// Off and on again, so the camera focuses anew on what it now sees; only when autofocus is on. Runs in the
// background; a failed request ends it.
void refocus(std::shared_ptr<PanasonicPTZClient> client, runtime::ScheduledExecutor& scheduler) {
  logger().info("Performing autofocus maneuver");
  auto query = std::make_shared<GetAutoFocusCommand>();
  // The callback holds the query because isAutoFocus reads what the reply left in that object;
  // execute has parsed the reply before the callback runs. The scheduler is held by reference and
  // must outlive the whole manoeuvre.
  whenAnswered(query->execute(*client), [query, client, &scheduler] {
    if (!query->isAutoFocus()) return;
    auto off = std::make_shared<SetAutoFocusCommand>(false);
    whenAnswered(off->execute(*client), [client, &scheduler] {
      runtime::delay(scheduler, PanasonicPTZController::kRefocusPause)
          .onComplete([client](const runtime::Future<void>& paused) {
            if (paused.hasError()) return;
            auto on = std::make_shared<SetAutoFocusCommand>(true);
            whenAnswered(on->execute(*client), [] { logger().info("Autofocus maneuver performed!"); });
          });
    });
  });
}

}  // namespace

PanasonicPTZController::PanasonicPTZController(const std::string& host, runtime::ScheduledExecutor& scheduler,
                                               core::Stopwatch& stopwatch, Settings settings)
    : PanasonicPTZController(std::make_shared<HttpPanasonicPTZClient>(host), scheduler, stopwatch, settings) {}

// Both futures start out ready: a new controller is not busy, and a destructor that finds no stop
// commands pending does not wait. The state works with the DEFAULT model until setup has detected
// one.
PanasonicPTZController::PanasonicPTZController(std::shared_ptr<PanasonicPTZClient> client,
                                               runtime::ScheduledExecutor& scheduler, core::Stopwatch& stopwatch,
                                               Settings settings)
    : settings_(checked(settings)),
      scheduler_(scheduler),
      stopwatch_(stopwatch),
      state_(std::make_shared<PanasonicPTZState>(PanasonicPTZModel::DEFAULT, stopwatch, scheduler)),
      client_(std::move(client)),
      guard_(std::make_shared<Guard>()),
      currentAction_(runtime::makeReadyFuture()),
      stopsEnded_(runtime::makeReadyFuture()) {
  guard_->owner = this;
}

PanasonicPTZController::~PanasonicPTZController() {
  {
    // Comes first, so that a setup reply arriving from now on finds no owner. A reply that is just
    // finishing the setup holds this mutex, and the destructor waits for it.
    std::lock_guard lock(guard_->mutex);
    guard_->owner = nullptr;
  }
  // A null client means close() has already run, and the stop commands are not sent a second time.
  if (client_.load()) close();
  runtime::Future<void> stopsEnded;
  {
    std::lock_guard lock(tasksMutex_);
    stopsEnded = stopsEnded_;
  }
  // Waits on a copy of the future, without holding tasksMutex_. The limit is the client's time-out
  // plus one second, so an unanswered stop command cannot block destruction forever.
  stopsEnded.waitFor(HttpPanasonicPTZClient::kTimeout + std::chrono::seconds(1));
  std::lock_guard lock(tasksMutex_);
  retired_.reset();
}

// The returned copy keeps the client alive for its holder even if close() empties the pointer
// meanwhile.
std::shared_ptr<PanasonicPTZClient> PanasonicPTZController::client() const {
  return client_.load();
}

Completion PanasonicPTZController::setup() {
  {
    std::lock_guard lock(tasksMutex_);
    // The handle is set only after a successful setup and stays set after close(). A failed setup
    // leaves it empty and can be tried again.
    if (strategyTask_) throw std::logic_error("Controller already setup");
  }
  auto client = this->client();
  if (!client) return Completion::failed(closedError());
  auto model = std::make_shared<GetModelNumberCommand>();
  auto install = std::make_shared<GetInstallPositionCommand>();
  // Nothing is sent yet, as each request goes out when it is subscribed below. The model and
  // install queries are kept by name because their parsed values are read once all four have
  // ended.
  std::vector<runtime::Stream<std::string>> requests = {
      model->execute(*client), std::make_shared<SetZoomCompensationCommand>(false)->execute(*client),
      std::make_shared<SetPTSpeedModeCommand>()->execute(*client), install->execute(*client)};
  return Completion([guard = guard_, requests, model, install](const runtime::SinkPtr<std::monostate>& sink) {
    struct Join {
      // Must equal the number of requests above, or the setup would finish too early or not at
      // all.
      std::atomic<int> remaining{4};
      std::atomic<bool> failed{false};
    };
    auto join = std::make_shared<Join>();
    for (const auto& request : requests) {
      auto inner = std::make_shared<runtime::SubscriptionState>();
      // Cancelling the returned Completion cancels each of the four requests.
      sink->subscription()->addTeardown([inner] { inner->cancel(); });
      runtime::Observer<std::string> observer;
      observer.onNext = [](const std::string&) {};
      observer.onComplete = [guard, join, sink, model, install] {
        // fetch_sub gives the value before the subtraction, so four completions see 4, 3, 2 and 1,
        // and only the last one goes on. A failed request does not count down.
        if (join->remaining.fetch_sub(1) != 1 || join->failed.load()) return;
        {
          // Held throughout finishSetup, so the controller cannot be destroyed in the middle of
          // it. With the owner gone the sink still completes.
          std::lock_guard lock(guard->mutex);
          if (guard->owner) guard->owner->finishSetup(*model, *install);
        }
        sink->complete();
      };
      observer.onError = [guard, join, sink](std::exception_ptr error) {
        // Several requests may fail together; only the first one is logged and reported, since the
        // sink takes a single ending.
        if (join->failed.exchange(true)) return;
        logger().warn("Failed to setup PTZ controller: %s", core::errorMessage(error, "null"));
        {
          std::lock_guard lock(guard->mutex);
          if (guard->owner) guard->owner->disconnect();
        }
        sink->error(error);
      };
      request.subscribeWith(inner, std::move(observer));
    }
  });
}

void PanasonicPTZController::finishSetup(const GetModelNumberCommand& modelQuery,
                                         const GetInstallPositionCommand& installQuery) {
  // A reply without a usable model or mounting does not fail the setup: it falls back to DEFAULT
  // and DESKTOP.
  auto model = modelQuery.getModel().value_or(PanasonicPTZModel::DEFAULT);
  auto install = installQuery.getInstallPosition().value_or(InstallPosition::DESKTOP);
  state_->setModel(model);
  minZoomSpeed_.store(PanasonicZoom::toNormalizedSpeed(kSlowestTeleZoomSpeed, model));
  state_->setInstallPosition(install);
  logger().info("Detected PTZ model: %s", nameOf(model));
  logger().info("Detected install position: %s", nameOf(install));
  // Comes last, because the first ticks need the model and the mounting in the state.
  onConnected();
}

void PanasonicPTZController::onConnected() {
  {
    std::lock_guard tick(ticks_->mutex);
    if (ticks_->stopped) return;  // closed while the setup was under way
  }
  state_->setConnectionState(ConnectionState::CONNECTED);
  // Both periods are at least 1 ms, so an update time of zero or less still gives a valid rate.
  auto strategyPeriod = std::chrono::milliseconds(std::max(1, settings_.updateTimeMillis));
  auto pollPeriod = std::chrono::milliseconds(
      std::max<std::int64_t>(1, static_cast<std::int64_t>(settings_.updateTimeMillis * kPollPeriodFactor)));
  std::lock_guard lock(tasksMutex_);
  // The wrapper owns a share of the gate and looks at it before the body touches the controller. A
  // tick started late therefore does nothing, even if the controller is gone. The common mutex
  // also keeps strategy and poll ticks from overlapping.
  auto gated = [gate = ticks_](auto body) {
    return [gate, body] {
      std::lock_guard tick(gate->mutex);
      if (!gate->stopped) body();
    };
  };
  strategyTask_ = scheduler_.scheduleAtFixedRate(gated([this] { updateStrategy(); }), strategyPeriod, strategyPeriod);
  pollTask_ = scheduler_.scheduleAtFixedRate(gated([this] { poll(); }), pollPeriod, pollPeriod);
}

void PanasonicPTZController::disconnect() {
  state_->setConnectionState(ConnectionState::DISCONNECTED);
  std::lock_guard lock(tasksMutex_);
  // The handles are cancelled but not cleared: strategyTaskEnded() and the check in setup() still
  // read them.
  if (strategyTask_) strategyTask_->cancel(true);
  if (pollTask_) pollTask_->cancel(true);
}

// A task that fails ends its repetitions; the other goes on.
void PanasonicPTZController::cancelTask(std::shared_ptr<runtime::TaskHandle> PanasonicPTZController::*task) {
  // Called from inside the tick being ended, which already holds the gate and, for the strategy,
  // actionLock_. tasksMutex_ is thus the innermost of the three; taking one of the others while
  // holding it could deadlock.
  std::lock_guard lock(tasksMutex_);
  if (this->*task) (this->*task)->cancel(false);
}

void PanasonicPTZController::updateStrategy() {
  std::unique_lock lock(actionLock_, std::defer_lock);
  // A caller that holds the lock for long costs this tick only. After 20 ms the tick gives up, and
  // the next one tries again.
  if (!tryLockFor(lock, kActionLockWait)) {
    logger().warn("Could not acquire action lock to update strategy");
    return;
  }
  auto client = this->client();
  if (!strategy_ || !client) return;
  try {
    // The time comes from the same stopwatch that setMovement uses, so the strategy can tell how
    // old the last movement is.
    strategy_->update(state_, *client, stopwatch_.nanoTime());
  } catch (const std::exception& error) {
    logger().warn("%s", error.what());
    // Once this task has ended, moveToPosition answers that the camera is not connected instead of
    // accepting a move that no tick would send.
    cancelTask(&PanasonicPTZController::strategyTask_);
  }
}

void PanasonicPTZController::poll() {
  auto client = this->client();
  if (!client) return;
  try {
    state_->update(*client, false);
  } catch (const std::exception& error) {
    logger().warn("%s", error.what());
    cancelTask(&PanasonicPTZController::pollTask_);
  }
}

bool PanasonicPTZController::strategyTaskEnded() const {
  std::lock_guard lock(tasksMutex_);
  // No task yet counts as not ended, so a move requested before setup has finished is not refused
  // for that reason and can wait for the first tick.
  return strategyTask_ && strategyTask_->isDone();
}

bool PanasonicPTZController::isBusyWithAction() {
  std::lock_guard lock(actionLock_);
  // Only absolute moves set this future; a movement by speed does not make the controller busy.
  // The refocusing after a move runs in the background and is not counted either.
  return !currentAction_.isDone();
}

geometry::PTZPosition PanasonicPTZController::reachablePosition(double pan, double tilt, double fov) const {
  return panasonic::reachablePosition(pan, tilt, fov, state_->getModel(), state_->getInstallPosition());
}

runtime::Future<void> PanasonicPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  // Written so that NaN fails too: it would pass as the fastest preset speed.
  if (speed != -1.0 && !(speed >= 0.0 && speed <= 1.0)) {
    throw std::invalid_argument("Invalid speed value: " + core::formatDouble(speed));
  }
  // A NaN tilt would become the tilt end stop.
  if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(fov)) {
    throw std::invalid_argument("Invalid position: " + geometry::PTZPosition(pan, tilt, fov).toString());
  }
  // The strategy task carries the move to the camera: closed, failed to set up, or ended by a failing request,
  // nothing would ever send it.
  if (!client() || state_->getConnectionState() == ConnectionState::DISCONNECTED || strategyTaskEnded()) {
    return MoveNotSentError::notConnected();
  }
  std::lock_guard lock(actionLock_);
  // Replaces whatever strategy was active, so a running velocity ends with the next tick.
  if (speed == -1.0) {
    strategy_ = std::make_shared<SetPositionStrategy>(pan, tilt, fov);
  } else {
    strategy_ = std::make_shared<TransitionToPositionStrategy>(pan, tilt, fov, speed);
  }
  // Ends the future of the move before, which will no longer reach its target.
  currentAction_.cancel();
  // Arrival is judged by the distance between the polled state and the target, not by the strategy
  // having finished. It therefore depends on the poll task.
  auto arrived = state_->untilNoLongerApproximating(PTZState::ptzDistance(pan, tilt, fov), kArrivalTolerance,
                                                    kArrivalSettle, kArrivalLimit);
  auto client = this->client();
  // The flag, client and scheduler are taken out of the controller so that the continuation does
  // not need `this`, which may be gone when it runs.
  bool refocusAfter = settings_.focusAfterPositionChange;
  auto& scheduler = scheduler_;
  currentAction_ = toFuture(arrived).then([client, refocusAfter, &scheduler] {
    if (refocusAfter && client) refocus(client, scheduler);
  });
  return currentAction_;
}

runtime::Future<void> PanasonicPTZController::returnToDefaultPosition() {
  const auto& home = settings_.home;
  if (home) return moveToPosition(home->pan(), home->tilt(), home->fov(), settings_.returnToHomeSpeed);
  logger().warn("No home position set, moving to 0, 0, Math.PI");
  // Pan and tilt 0 with the widest field of view of the detected model.
  return moveToPosition(0, 0, PanasonicZoom::toHorizontalFOV(PanasonicZoom::kWide, state_->getModel()),
                        settings_.returnToHomeSpeed);
}

Completion PanasonicPTZController::setAutoFocus(bool) {
  auto client = this->client();
  if (!client) return Completion::failed(closedError());
  return ignoringItems(std::make_shared<SetAutoFocusCommand>(true)->execute(*client));
}

Completion PanasonicPTZController::setGain(std::optional<double> decibels) {
  auto client = this->client();
  if (!client) return Completion::failed(closedError());
  // The code depends on the model, so the setup should have finished for the values to fit the
  // camera.
  auto code = PanasonicGain::fromDecibels(decibels, state_->getModel());
  return ignoringItems(std::make_shared<SetGainCommand>(code)->execute(*client));
}

void PanasonicPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  std::lock_guard lock(actionLock_);
  auto now = stopwatch_.nanoTime();
  // An active velocity strategy is updated, not replaced, because it remembers which axes are
  // moving and whose turn it is to send. Callers must repeat the call even at constant speed,
  // since the strategy falls silent when it is not renewed for more than 500 ms.
  if (auto* velocity = dynamic_cast<SetVelocityStrategy*>(strategy_.get())) {
    velocity->setMovement(panSpeed, tiltSpeed, zoomSpeed, now);
  } else {
    strategy_ = std::make_shared<SetVelocityStrategy>(panSpeed, tiltSpeed, zoomSpeed, now);
  }
}

runtime::Stream<std::string> PanasonicPTZController::sendRawCommand(const std::string& command,
                                                                    PanasonicPTZCommandEndpoint endpoint) {
  auto client = this->client();
  if (!client) return runtime::Stream<std::string>::failed(closedError());
  return endpoint == PanasonicPTZCommandEndpoint::PTZ ? client->sendPtzCommand(command, 1)
                                                      : client->sendCamCommand(command, 1);
}

runtime::Stream<std::string> PanasonicPTZController::sendRawCommand(const std::string& command,
                                                                    std::string_view endpoint) {
  // The comparison is exact: "ptz" in lower case goes to the camera endpoint.
  return sendRawCommand(command,
                        endpoint == "PTZ" ? PanasonicPTZCommandEndpoint::PTZ : PanasonicPTZCommandEndpoint::CAM);
}

runtime::Stream<double> PanasonicPTZController::getGain() {
  auto client = this->client();
  if (!client) return runtime::Stream<double>::failed(closedError());
  auto query = std::make_shared<GetGainCommand>();
  // Without a gain in the reply there is nothing to report: the query's initial code would read as -8 dB.
  return query->execute(*client)
      .map([query](const std::string& reply) {
        // execute has already handed the reply to the query, so hasGain speaks of this reply.
        // Throwing here fails the stream.
        if (!query->hasGain()) throw std::runtime_error("Received no gain from the camera: " + reply);
        // Automatic gain has no decibel value and gives an empty optional. The filter after it
        // drops that item, and the last step unwraps the rest.
        return PanasonicGain::toDecibels(query->getGain());
      })
      .filter([](const std::optional<double>& gain) { return gain.has_value(); })
      .map([](const std::optional<double>& gain) { return *gain; });
}

runtime::Stream<std::shared_ptr<PTZState>> PanasonicPTZController::refreshPtzState(std::chrono::nanoseconds timeout) {
  auto client = this->client();
  if (!client) return runtime::Stream<std::shared_ptr<PTZState>>::failed(closedError());
  return state_->refresh(timeout, client);
}

// Must not be called from within a tick, because the tick holds the gate that this method waits
// for.
void PanasonicPTZController::close() {
  logger().info("Closing...");
  disconnect();
  {
    std::lock_guard tick(ticks_->mutex);  // waits for a tick under way
    // Also stops a setup still under way from starting the tasks later, as onConnected checks the
    // same flag.
    ticks_->stopped = true;
  }
  // The exchange hands the client to one caller only, so repeated or simultaneous calls send the
  // stop commands once.
  if (auto client = client_.exchange(nullptr)) {
    struct Stops {
      // Must equal the number of stop commands sent below.
      std::atomic<int> remaining{2};
      std::atomic<bool> failed{false};
      runtime::Promise<void> ended;
    };
    auto stops = std::make_shared<Stops>();
    {
      std::lock_guard lock(tasksMutex_);
      // Stored before the commands go out, so the destructor can already find the future when the
      // first answer arrives.
      retired_ = client;
      stopsEnded_ = stops->ended.future();
    }
    // The callbacks hold the client weakly, so that they do not keep it alive beyond retired_.
    std::weak_ptr<PanasonicPTZClient> weakClient = client;
    auto ended = [stops, weakClient](bool answered) {
      if (!answered) stops->failed.store(true);
      // Both endings count down, failed or not, so a camera that does not answer cannot keep the
      // client open. The log line appears only if both commands succeeded.
      if (stops->remaining.fetch_sub(1) != 1) return;
      if (!stops->failed.load()) logger().info("Stop commands sent");
      if (auto last = weakClient.lock()) last->close();
      // Set after the client has been closed, because the destructor drops the client as soon as
      // this future is ready.
      stops->ended.setValue();
    };
    // Sent directly, since the strategy task that normally carries commands has ended by now.
    for (auto command : std::initializer_list<std::shared_ptr<PanasonicPTZCommand>>{
             std::make_shared<SetPanTiltSpeedCommand>(kStopSpeed, kStopSpeed),
             std::make_shared<SetZoomSpeedCommand>(kStopSpeed)}) {
      runtime::Observer<std::string> observer;
      observer.onComplete = [ended] { ended(true); };
      observer.onError = [ended](std::exception_ptr) { ended(false); };
      command->execute(*client).subscribe(std::move(observer)).release();
    }
  }
  state_->close();
  logger().info("Closed");
}

}  // namespace tavo::ptz::panasonic
