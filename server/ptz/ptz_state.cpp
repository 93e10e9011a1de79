/*
 * Implements the parts of a camera's state that do not depend on its kind: publishing updates,
 * waiting for a move to end, and remembering focus times. A camera kind calls onUpdateState, which
 * sends the state itself to the subscribers. The waits filter that same stream by distance to a
 * target and turn its first match, its end or a time limit into a Completion. The fields shared
 * between threads are atomics, so readers take no lock here.
 */
#include "ptz/ptz_state.h"

#include <cmath>

#include "core/java_text.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz {

namespace {

using StatePtr = std::shared_ptr<PTZState>;

// Completes at the first item, at the end of `stream`, or `limit` after subscription, whichever comes first.
Completion firstItemOrLimit(runtime::Stream<StatePtr> stream, runtime::ScheduledExecutor& timer,
                            std::chrono::nanoseconds limit) {
  // The timer is captured by reference, so it has to outlive every subscription to this
  // Completion.
  return Completion([stream, &timer, limit](const runtime::SinkPtr<std::monostate>& sink) {
    auto inner = std::make_shared<runtime::SubscriptionState>();
    // Cancelling the outer wait must also drop the inner subscription, or the stream and its time
    // limit would stay in use.
    sink->subscription()->addTeardown([inner] { inner->cancel(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto finish = [sink, inner, ended] {
      // An item, the end and the time limit can race on different threads; the exchange lets just
      // the first one complete the sink.
      if (ended->exchange(true)) return;
      sink->complete();
      inner->cancel();
    };
    runtime::Observer<StatePtr> observer;
    observer.onNext = [finish](const StatePtr&) { finish(); };
    observer.onError = [finish](std::exception_ptr) { finish(); };  // the time limit: no error, just the end
    observer.onComplete = finish;
    stream.timeout(timer, limit).subscribeWith(inner, std::move(observer));
  });
}

}  // namespace

PTZState::PTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer) : clock_(clock), timer_(timer) {}

PTZState::~PTZState() {
  updates_.complete();
}

void PTZState::close() {
  updates_.complete();
  closed_.store(true);
}

double PTZState::getVerticalFOV() const {
  // The aspect ratio divides the tangents of the half angles, not the angles: 60 degrees at 16:9
  // gives atan(0.5774 / 1.7778) = 17.99, doubled 35.98 degrees, where plain division would give
  // 33.75.
  return 2.0 * std::atan(std::tan(getHorizontalFOV() / 2.0) / getFrameAspectRatio());
}

void PTZState::onUpdateState() {
  if (closed_.load()) return;
  // The lock yields null once the last shared_ptr is gone, for example during destruction, and
  // nothing is published then.
  if (auto self = weak_from_this().lock()) updates_.publish(self);
}

std::string PTZState::toString() const {
  return core::RecordText("PTZState")
      .add("panAngle", getPanAngle())
      .add("tiltAngle", getTiltAngle())
      .add("horizontalFov", getHorizontalFOV())
      .add("connectionState", ptz::toString(getConnectionState()))
      .str();
}

runtime::Stream<StatePtr> PTZState::getUpdateStream() const {
  return updates_.stream().deliver(runtime::Delivery::keepLatest());
}

PTZState::DistanceFunction PTZState::ptzDistance(double pan, double tilt, double fov) {
  return [pan, tilt, fov](const PTZState& state) {
    double dPan = pan - state.getPanAngle();
    double dTilt = tilt - state.getTiltAngle();
    double dFov = fov - state.getHorizontalFOV();
    // No square root is taken, so tolerances are squared too: 0.001 stands for about 0.032 rad.
    return dPan * dPan + dTilt * dTilt + dFov * dFov;
  };
}

Completion PTZState::untilNoLongerApproximating(DistanceFunction distance, double tolerance,
                                                std::optional<std::chrono::nanoseconds> settle,
                                                std::chrono::nanoseconds limit) {
  // Measured at the call and not after the settle delay; the first state seen is compared with
  // this value.
  double initial = distance(*this);
  ptzLogger().info("Current distance: %s, tolerance: %s pan: %s tilt: %s", core::formatDouble(initial),
                   core::formatDouble(tolerance), core::formatDouble(getPanAngle()),
                   core::formatDouble(getTiltAngle()));
  if (tolerance > initial) return Completion::empty();
  // Consecutive states may be published from different threads.
  auto last = std::make_shared<std::atomic<double>>(initial);
  auto approaching = getUpdateStream().filter([distance, tolerance, last](const StatePtr& state) {
    double newDistance = distance(*state);
    double oldDistance = last->exchange(newDistance);
    ptzLogger().debug("New dist: %f, old dist: %f", newDistance, oldDistance);
    // With tolerance 0.001, a step from 1.0 to 0.25 is dropped (0.251 < 1.0) and the wait goes on;
    // 0.25 followed by 0.25 passes (0.251 >= 0.25) and ends it. A growing distance passes as well.
    return newDistance + tolerance >= oldDistance || tolerance > newDistance;
  });
  return watchForItem(approaching, settle, limit);
}

Completion PTZState::watchForItem(runtime::Stream<StatePtr> stream, std::optional<std::chrono::nanoseconds> settle,
                                  std::chrono::nanoseconds limit) {
  auto watch = firstItemOrLimit(std::move(stream), timer_, limit);
  if (!settle || settle->count() == 0) return watch;
  auto& timer = timer_;
  auto delay = *settle;
  return Completion([watch, &timer, delay](const runtime::SinkPtr<std::monostate>& sink) {
    // The stream is subscribed only when this task runs, so the time limit starts counting after
    // the delay.
    auto task = timer.schedule(
        [watch, sink] {
          // cancel(false) does not interrupt a task that has already started, hence this check
          // before subscribing.
          if (sink->isActive()) watch.subscribeSink(sink);
        },
        delay);
    sink->subscription()->addTeardown([task] { task->cancel(false); });
  });
}

void PTZState::updateFocus(std::shared_ptr<const Focus> focus) {
  auto previous = latestFocus_.load();
  // Stored before publishing, so a subscriber woken by the update already reads the new focus, and
  // stored even when unchanged, to renew the time.
  latestFocus_.store(std::make_shared<const FocusUpdate>(focus, clock_.nanoTime()));
  // The first update counts as a change even with a null focus. After that, the same pointer is no
  // change, null against non-null is one, and two distinct objects are compared by value.
  bool changed =
      !previous || (previous->focus() != focus && (!previous->focus() || !focus || !previous->focus()->equals(*focus)));
  if (changed) onUpdateState();
}

std::int64_t PTZState::getFocusUpdateAgeNanos() const {
  auto latest = latestFocus_.load();
  if (!latest) return 0;
  auto age = clock_.nanoTime() - latest->updatedAt();
  // A clock reading that is not later than the update gives 0, never a negative age.
  return age < 1 ? 0 : age;
}

void PTZState::recordFocusRequest(std::chrono::system_clock::time_point at) {
  lastFocusRequestNanos_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

std::optional<std::chrono::system_clock::time_point> PTZState::getLastFocusRequest() const {
  auto nanos = lastFocusRequestNanos_.load();
  if (nanos == kNoFocusRequest) return std::nullopt;
  // The clock's own tick may be coarser than a nanosecond, so the conversion back needs an
  // explicit cast.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos)));
}

double pictureEdge(const PTZState& state, geometry::Border border) {
  switch (border) {
    case geometry::Border::LEFT:
      // With pan 0.2 and a field of view of 1.0, the left edge is -0.3 and the right edge 0.7.
      return state.getPanAngle() - state.getHorizontalFOV() / 2.0;
    case geometry::Border::RIGHT:
      return state.getPanAngle() + state.getHorizontalFOV() / 2.0;
    case geometry::Border::TOP:
      return state.getTiltAngle() + state.getVerticalFOV() / 2.0;
    case geometry::Border::BOTTOM:
      return state.getTiltAngle() - state.getVerticalFOV() / 2.0;
  }
  return state.getPanAngle();
}

}  // namespace tavo::ptz
