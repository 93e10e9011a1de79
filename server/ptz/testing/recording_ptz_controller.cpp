/*
 * Keeps the recorded commands and the move under way behind one mutex; the accessors hand out
 * copies, so a test can read them while other threads send commands. Moves to a position and
 * returns home both go through startMove(), which keeps at most one promise in currentMove_. A
 * newer move replaces that promise, while completeMove() and a continuous move take it out.
 * Promises are settled, and the state closed, only after the lock is released.
 */
#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::ptz::testing {

void RecordingPTZController::setState(std::shared_ptr<PTZState> state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void RecordingPTZController::setHomePosition(std::optional<geometry::PTZPosition> home) {
  std::lock_guard lock(mutex_);
  home_ = home;
}

void RecordingPTZController::refuseMoves(std::optional<MoveNotSentError> refusal) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(refusal);
}

void RecordingPTZController::setGainValue(std::optional<double> gain) {
  std::lock_guard lock(mutex_);
  gain_ = gain;
}

std::vector<PTZMovement> RecordingPTZController::movements() const {
  std::lock_guard lock(mutex_);
  return movements_;
}

std::vector<RecordingPTZController::MoveRequest> RecordingPTZController::moves() const {
  std::lock_guard lock(mutex_);
  return moves_;
}

std::vector<std::optional<double>> RecordingPTZController::gains() const {
  std::lock_guard lock(mutex_);
  return gains_;
}

int RecordingPTZController::returnsToDefault() const {
  std::lock_guard lock(mutex_);
  return returnsToDefault_;
}

int RecordingPTZController::autoFocusCalls() const {
  std::lock_guard lock(mutex_);
  return autoFocusCalls_;
}

bool RecordingPTZController::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void RecordingPTZController::completeMove() {
  // The promise is taken out under the lock and fulfilled outside it, so a callback run by the
  // completion could call this controller again; std::mutex is not recursive. Without a move under
  // way nothing happens.
  std::optional<runtime::Promise<void>> move;
  {
    std::lock_guard lock(mutex_);
    move.swap(currentMove_);
  }
  if (move) move->setValue();
}

std::optional<geometry::PTZPosition> RecordingPTZController::getHomePosition() const {
  std::lock_guard lock(mutex_);
  return home_;
}

bool RecordingPTZController::isBusyWithAction() {
  std::lock_guard lock(mutex_);
  // Presence alone is not enough: the caller holds the future and may have cancelled it, while the
  // promise stays here until it is replaced or taken out.
  return currentMove_ && !currentMove_->isDone();
}

runtime::Future<void> RecordingPTZController::startMove() {
  // Copies of a promise share one result: settling the copy kept in currentMove_ settles the
  // future returned from this one.
  runtime::Promise<void> next;
  std::optional<runtime::Promise<void>> previous;
  {
    std::lock_guard lock(mutex_);
    // The refusal is checked before the exchange, so a refused move leaves the one under way
    // untouched and still busy.
    if (refusal_) return runtime::makeFailedFuture<void>(std::make_exception_ptr(*refusal_));
    previous = std::exchange(currentMove_, next);
  }
  // If move B starts while A is pending, A's future is cancelled and completeMove() then completes
  // B.
  if (previous) previous->future().cancel();
  return next.future();
}

runtime::Future<void> RecordingPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  {
    // The lock has its own scope because startMove() takes the same mutex; holding it across that
    // call would deadlock.
    std::lock_guard lock(mutex_);
    moves_.push_back({pan, tilt, fov, speed});
  }
  return startMove();
}

runtime::Future<void> RecordingPTZController::returnToDefaultPosition() {
  {
    std::lock_guard lock(mutex_);
    ++returnsToDefault_;
  }
  return startMove();
}

Completion RecordingPTZController::setAutoFocus(bool) {
  std::lock_guard lock(mutex_);
  ++autoFocusCalls_;
  return Completion::empty();
}

Completion RecordingPTZController::setGain(std::optional<double> gain) {
  std::lock_guard lock(mutex_);
  // Records the gain and also makes it the one getGain() reports, unlike setGainValue(), which
  // leaves no record.
  gains_.push_back(gain);
  gain_ = gain;
  return Completion::empty();
}

void RecordingPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  std::optional<runtime::Promise<void>> move;
  {
    std::lock_guard lock(mutex_);
    movements_.emplace_back(panSpeed, tiltSpeed, zoomSpeed);
    // The swap leaves currentMove_ empty, so the camera is no longer busy once the lock is
    // released, even before the cancellation below.
    move.swap(currentMove_);
  }
  if (move) move->future().cancel();
}

void RecordingPTZController::close() {
  // This reference keeps the state alive while it is closed outside the lock, even if setState()
  // replaces it meanwhile. A pending move is not settled here.
  std::shared_ptr<PTZState> state;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    state = state_;
  }
  if (state) state->close();
}

runtime::Stream<double> RecordingPTZController::getGain() {
  // The gain is taken at the call, so a stream subscribed to after a later setGain() still yields
  // the earlier value.
  std::optional<double> gain;
  {
    std::lock_guard lock(mutex_);
    gain = gain_;
  }
  return runtime::Stream<double>([gain](const runtime::SinkPtr<double>& sink) {
    if (gain) sink->next(*gain);
    sink->complete();
  });
}

std::shared_ptr<PTZState> RecordingPTZController::getState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

runtime::Stream<std::shared_ptr<PTZState>> RecordingPTZController::refreshPtzState(std::chrono::nanoseconds) {
  auto state = getState();
  return runtime::Stream<std::shared_ptr<PTZState>>([state](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
    if (state) sink->next(state);
    sink->complete();
  });
}

}  // namespace tavo::ptz::testing
