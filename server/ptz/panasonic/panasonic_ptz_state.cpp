/*
 * Polls a camera for pan, tilt and zoom, keeps the answers as raw numbers and converts them to
 * angles when asked. update() decides whether a poll is due and claims the single poll slot, then
 * one of two senders issues the query; the reply's observer frees the slot, stores the values,
 * announces a change and publishes the read. refresh() builds on this by waiting until the read
 * counters have passed the values they had at subscription. Commanded speeds and the connection
 * state enter through setters that announce only real changes.
 */
#include "ptz/panasonic/panasonic_ptz_state.h"

#include <cmath>

#include "core/error_text.h"
#include "core/logging.h"
#include "ptz/panasonic/panasonic_values.h"
#include "ptz/successful_ptz_read_awaiter.h"

namespace tavo::ptz::panasonic {
namespace {

using commands::GetPanTiltPositionCommand;
using commands::GetPanTiltZoomFocusIrisConvenienceCommand;
using commands::GetZoomPositionCommand;
using commands::InstallPosition;

constexpr double kVerticalOverHorizontal = 0.5625;  // 9 / 16
// Raw zoom limits, 3822 and 1639 in decimal. The tele limit itself counts as close, the wide one
// does not. The initial raw zoom 0x555 is 1365, so a state that has read nothing yet counts as
// close to wide.
constexpr std::int32_t kCloseToTele = 0xEEE;
constexpr std::int32_t kCloseToWide = 0x667;

const core::Logger& logger() {
  static const core::Logger instance("tavo.ptz.panasonic.PanasonicPTZState");
  return instance;
}

}  // namespace

// Both times start at construction, so a new state counts as recently changed and is polled at
// full rate for its first second.
PanasonicPTZState::PanasonicPTZState(PanasonicPTZModel model, core::Stopwatch& clock, runtime::ScheduledExecutor& timer)
    : PTZState(clock, timer),
      model_(model),
      lastStateChangeNanos_(clock.nanoTime()),
      lastPollNanos_(clock.nanoTime()),
      stateFailures_(logger(), "Failed to update state:", core::ErrorEpisode::Level::WARN),
      panTiltFailures_(logger(), "Failed to update pan/tilt state:", core::ErrorEpisode::Level::WARN),
      zoomFailures_(logger(), "Failed to update zoom state: ", core::ErrorEpisode::Level::WARN) {}

// Needs the state to be owned by a shared_ptr already; otherwise shared_from_this() throws. The
// observers below hold the result, which keeps the state alive until the reply arrives.
std::shared_ptr<PanasonicPTZState> PanasonicPTZState::self() {
  return std::static_pointer_cast<PanasonicPTZState>(shared_from_this());
}

// Does not cancel a query in flight: its observer owns a reference to this state and may still run
// afterwards.
void PanasonicPTZState::close() {
  reads_.complete();
  PTZState::close();
}

// Always holds a value; before the first read it is built from the initial raw numbers. The parts
// are loaded one after another, so a reply arriving in between can mix old and new values.
std::optional<geometry::PTZPosition> PanasonicPTZState::getCurrentPosition() const {
  return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
}

double PanasonicPTZState::getHorizontalFOV() const {
  return PanasonicZoom::toHorizontalFOV(rawZoom_.load(), model_.load());
}

std::optional<std::string> PanasonicPTZState::getModelName() const {
  std::string name(nameOf(model_.load()));
  if (installPosition_.load() == InstallPosition::HANGING) name += " (hanging)";
  return name;
}

double PanasonicPTZState::getPanAngle() const {
  return PanasonicPan::toRad(rawPan_.load(), installPosition_.load());
}

double PanasonicPTZState::getPanSpeed() const {
  return PanasonicPan::toRadPerSecond(rawPanSpeed_.load(), model_.load());
}

double PanasonicPTZState::getTiltAngle() const {
  return PanasonicTilt::toRad(rawTilt_.load(), model_.load(), installPosition_.load());
}

double PanasonicPTZState::getTiltSpeed() const {
  return PanasonicTilt::toRadPerSecond(rawTiltSpeed_.load(), model_.load());
}

double PanasonicPTZState::getVerticalFOV() const {
  return 2 * std::atan(std::tan(getHorizontalFOV() / 2) * kVerticalOverHorizontal);
}

double PanasonicPTZState::getZoomSpeed() const {
  return PanasonicZoom::toNormalizedSpeed(rawZoomSpeed_.load(), model_.load());
}

bool PanasonicPTZState::isCloseToZoomLimit(bool tele) const {
  return tele ? rawZoom_.load() >= kCloseToTele : rawZoom_.load() < kCloseToWide;
}

void PanasonicPTZState::onUpdateState() {
  // Stamped before the base class is told, so whatever reacts to the update already sees the new
  // time.
  lastStateChangeNanos_.store(clock().nanoTime());
  PTZState::onUpdateState();
}

void PanasonicPTZState::update(PanasonicPTZClient& client, bool force) {
  if (pendingPolls_.load() >= 1) return;
  auto now = clock().nanoTime();
  // When idle, a caller polling every 92 ms gets through on every sixth call, at 552 ms, the first
  // multiple past 500. Any state change, a new commanded speed included, restores the full rate.
  if (!force && now - lastStateChangeNanos_.load() >= kIdleAfterNanos && now - lastPollNanos_.load() < kIdlePollNanos) {
    return;
  }
  auto model = model_.load();
  bool combined = GetPanTiltZoomFocusIrisConvenienceCommand::isSupported(model);
  // Checked before the slot is claimed: throwing with the slot taken would block every later poll,
  // since no reply would ever free it.
  if (!combined && (!GetPanTiltPositionCommand::isSupported(model) || model == PanasonicPTZModel::AK_UB300)) {
    throw UnsupportedCameraModelError("Unsupported camera model: " + std::string(nameOf(model)));
  }
  // The periodic poll and a refresh may race here; only one of them gets the poll.
  std::int32_t idle = 0;
  if (!pendingPolls_.compare_exchange_strong(idle, 1)) return;
  lastPollNanos_.store(now);
  combined ? sendConveniencePtzCommand(client) : sendSeparatePtzCommands(client);
}

bool PanasonicPTZState::store(std::atomic<std::int32_t>& field, std::int32_t value) {
  // exchange() stores and returns the old value in one atomic step, so a concurrent writer cannot
  // slip in between comparison and store.
  return field.exchange(value) != value;
}

// A reply the query did not recognise counts as a failed poll: storing the query's initial zeros would
// report pan 0 and zoom 0 and a read that did not happen.
void PanasonicPTZState::sendConveniencePtzCommand(PanasonicPTZClient& client) {
  // Shared with the observer, because the command holds the parsed reply and has to outlive this
  // function.
  auto command = std::make_shared<GetPanTiltZoomFocusIrisConvenienceCommand>();
  runtime::Observer<std::string> observer;
  observer.onNext = [self = self(), command](const std::string&) {
    // Freed before the recognition check, so that an unrecognised reply does not leave the slot
    // taken and stop all polling.
    self->pendingPolls_.fetch_sub(1);
    if (!command->isRecognised()) return;
    bool changed = self->store(self->rawPan_, command->getPan());
    // store() stands left of the || on purpose: the other way round, a changed pan would
    // short-circuit and the new tilt would never be stored.
    changed = self->store(self->rawTilt_, command->getTilt()) || changed;
    changed = self->store(self->rawZoom_, command->getZoom()) || changed;
    if (changed) self->onUpdateState();
    self->stateFailures_.recovered();
    // The counters rise before publish(), because refresh() compares them when the read arrives.
    self->panTiltReadCount_.fetch_add(1);
    self->zoomReadCount_.fetch_add(1);
    self->reads_.publish(self);
  };
  observer.onError = [self = self()](std::exception_ptr error) {
    self->pendingPolls_.fetch_sub(1);
    self->stateFailures_.failed(core::errorMessage(error, "null"));
  };
  command->execute(client).subscribe(std::move(observer)).release();
}

void PanasonicPTZState::sendSeparatePtzCommands(PanasonicPTZClient& client) {
  runtime::Observer<std::string> observer;
  // The flag starts false, so zoom is read first and the two queries then take turns. It flips on
  // sending, not on a reply, so a failed query waits for its next turn. Only the holder of the
  // poll slot gets here, which keeps the exchange and the later store from racing.
  if (queryPanTiltNext_.exchange(false)) {
    auto command = std::make_shared<GetPanTiltPositionCommand>();
    observer.onNext = [self = self(), command](const std::string&) {
      self->pendingPolls_.fetch_sub(1);
      if (!command->isRecognised()) return;
      bool changed = self->store(self->rawPan_, command->getPan());
      changed = self->store(self->rawTilt_, command->getTilt()) || changed;
      if (changed) self->onUpdateState();
      self->panTiltFailures_.recovered();
      self->panTiltReadCount_.fetch_add(1);
      self->reads_.publish(self);
    };
    observer.onError = [self = self()](std::exception_ptr error) {
      self->pendingPolls_.fetch_sub(1);
      self->panTiltFailures_.failed(core::errorMessage(error, "null"));
    };
    command->execute(client).subscribe(std::move(observer)).release();
    return;
  }
  queryPanTiltNext_.store(true);
  auto command = std::make_shared<GetZoomPositionCommand>();
  observer.onNext = [self = self(), command](const std::string&) {
    self->pendingPolls_.fetch_sub(1);
    if (!command->isRecognised()) return;
    if (self->store(self->rawZoom_, command->getZoom())) self->onUpdateState();
    self->zoomFailures_.recovered();
    self->zoomReadCount_.fetch_add(1);
    self->reads_.publish(self);
  };
  observer.onError = [self = self()](std::exception_ptr error) {
    self->pendingPolls_.fetch_sub(1);
    self->zoomFailures_.failed(core::errorMessage(error, "null"));
  };
  command->execute(client).subscribe(std::move(observer)).release();
}

runtime::Stream<std::shared_ptr<PTZState>> PanasonicPTZState::refresh(std::chrono::nanoseconds timeout,
                                                                      std::shared_ptr<PanasonicPTZClient> client) {
  // A stream that nobody has subscribed to must not keep the state alive. If the state is gone by
  // the time of subscription, the stream completes without a value.
  std::weak_ptr<PTZState> weak = shared_from_this();
  return runtime::Stream<std::shared_ptr<PTZState>>(
      [weak, timeout, client](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
        auto state = std::static_pointer_cast<PanasonicPTZState>(weak.lock());
        if (!state) {
          sink->complete();
          return;
        }
        // Taken before the forced poll. If a poll is already in flight, update() sends nothing,
        // but that poll's reply still counts as newer than the subscription.
        auto panTiltReads = state->getPanTiltReadCount();
        auto zoomReads = state->getZoomReadCount();
        auto fresh = SuccessfulPtzReadAwaiter::await<std::shared_ptr<PTZState>>(
            state->timer(), state->getReadStream(), kRefreshTick, timeout,
            [state, panTiltReads, zoomReads](const std::shared_ptr<PTZState>&) {
              return state->getPanTiltReadCount() > panTiltReads && state->getZoomReadCount() > zoomReads;
            },
            [weak] { return weak.lock(); });
        // Subscribed before polling, so that a quick reply cannot be published while nobody
        // listens. With separate queries the forced poll delivers only one half; the other needs a
        // later update(), which for an idle state may be held back for half a second, so a shorter
        // timeout can expire first.
        fresh.subscribeSink(sink);
        state->update(*client, true);
      });
}

void PanasonicPTZState::setRawSpeed(std::atomic<std::int32_t>& field, std::int32_t raw) {
  // Compared after conversion to raw steps: two speeds that round to the same step announce
  // nothing and leave the idle timer alone.
  if (field.exchange(raw) != raw) onUpdateState();
}

void PanasonicPTZState::setPanSpeed(double radPerSecond) {
  setRawSpeed(rawPanSpeed_, PanasonicPan::fromRadPerSecond(radPerSecond, model_.load()));
}

void PanasonicPTZState::setTiltSpeed(double radPerSecond) {
  setRawSpeed(rawTiltSpeed_, PanasonicTilt::fromRadPerSecond(radPerSecond, model_.load()));
}

void PanasonicPTZState::setZoomSpeed(double normalized) {
  setRawSpeed(rawZoomSpeed_, PanasonicZoom::fromNormalizedSpeed(normalized, model_.load()));
}

void PanasonicPTZState::setConnectionState(ConnectionState state) {
  // A change also restarts the idle timer through onUpdateState(), so polling runs at full rate
  // again after connecting.
  if (connectionState_.exchange(state) != state) onUpdateState();
}

}  // namespace tavo::ptz::panasonic
