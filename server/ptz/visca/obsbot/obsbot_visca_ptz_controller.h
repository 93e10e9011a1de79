#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ptz/focus.h"
#include "ptz/ptz_capabilities.h"
#include "ptz/visca/obsbot/obsbot_rest_clients.h"
#include "ptz/visca/obsbot/obsbot_visca_ptz_state.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::ptz::visca::obsbot {

struct MovementRequest {
  double panSpeed;
  double tiltSpeed;
  double zoomSpeed;
  bool operator==(const MovementRequest&) const = default;
  std::string toString() const;
};

// An OBSBOT Tail 2: positions, zoom read-back, absolute moves and the link over VISCA; continuous movement
// and focus over the camera's HTTP interface. Movement goes through a one-slot queue: at most one exchange
// (a gimbal request with a zoom request or a VISCA zoom stop) is under way and the newest request waits in
// the slot, older unsent ones are dropped. Focus operations run one after another; while somebody read the
// focus in the last 2 s it is refreshed at most every 500 ms.
class ObsbotViscaPTZController final : public ViscaPTZController, public SupportsFocus, public FocusStateCapability {
 public:
  using FocusPtr = std::shared_ptr<const Focus>;

  static constexpr double kStopThreshold = 0.001;
  static constexpr std::int64_t kFocusWatchNanos = 2'000'000'000;
  static constexpr std::int64_t kFocusPollNanos = 500'000'000;

  // The camera's HTTP interface at the address, port 80.
  static std::shared_ptr<ObsbotViscaPTZController> create(ViscaCameraOptions options, const ViscaCameraContext& context,
                                                          bool upsideDown, bool portrait);
  // With a ready state and HTTP clients (tests aim them at a fake).
  ObsbotViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                           std::shared_ptr<ObsbotViscaPTZState> state,
                           std::shared_ptr<ObsbotRestMovementClient> movementClient,
                           std::shared_ptr<ObsbotRestFocusClient> focusClient);

  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // SupportsFocus and FocusStateCapability
  runtime::Stream<FocusPtr> getFocus() override;
  runtime::Stream<std::monostate> setFocus(FocusPtr focus) override;

  // FocusStateCapability
  runtime::Future<void> applyFocusState(const FocusState& focus) override;

  // Runs `operation` once every focus operation queued before it has ended, whatever their outcome; the result
  // is its own. Starts whether or not anybody waits for it.
  template <class T>
  runtime::Future<T> enqueueFocusOperation(std::function<runtime::Future<T>()> operation);
  // Straight to the camera, outside the queue.
  runtime::Future<FocusPtr> readFocus() { return focusClient_->getFocus(); }
  runtime::Future<void> applyFocus(const FocusPtr& focus) { return focusClient_->setFocus(focus); }

  // Gain is left alone on this camera.
  runtime::Stream<double> getGain() override;
  Completion setGain(std::optional<double> gain) override;

  // The HTTP path's speed (-1..1) for a normalised speed: one field of view a second at 1, through the REST
  // tables at the current zoom.
  double calibratedPanSpeedForRest(double speed) const;
  double calibratedTiltSpeedForRest(double speed) const;
  // A zoom towards either end at a speed of 1..10, or a VISCA zoom stop within +-0.1.
  runtime::Future<void> sendZoomCommand(double zoom);

  std::shared_ptr<ObsbotViscaPTZState> getObsbotState() const { return obsbotState_; }

 protected:
  double normalizeTargetFovForRawZoom(double fov) const override;
  double targetFovOfNormalizedFov(double fov) const override;
  void periodicallyUpdateState() override;
  bool supportsZoomPositionWithSpeed() const override { return false; }
  // Six inquiries; a camera that answers none of the four checked values fails.
  void vendorSetup() override;

 private:
  void sendMovementFromQueue();
  void flushOrReleaseMovementQueue();
  void releaseMovementPermit();
  bool tryAcquireMovementPermit();
  double calibratedSpeedForRest(double speed, double fov, const ZoomPTInterpolator& table) const;
  std::weak_ptr<ObsbotViscaPTZController> weakObsbot();

  const std::shared_ptr<ObsbotViscaPTZState> obsbotState_;
  const std::shared_ptr<ObsbotRestMovementClient> movementClient_;
  const std::shared_ptr<ObsbotRestFocusClient> focusClient_;

  std::atomic<bool> movementPermitTaken_{false};
  std::atomic<std::shared_ptr<const MovementRequest>> pendingMovement_;

  std::mutex focusQueueLock_;
  runtime::Future<void> focusQueueTail_ = runtime::makeReadyFuture();
  std::atomic<bool> focusUpdateInFlight_{false};
  std::atomic<std::int64_t> lastFocusPollNanos_{kNever};
};

template <class T>
runtime::Future<T> ObsbotViscaPTZController::enqueueFocusOperation(std::function<runtime::Future<T>()> operation) {
  runtime::Promise<T> next;
  runtime::Promise<void> settled;
  next.future().onComplete([settled](const runtime::Future<T>&) { settled.setValue(); });
  runtime::Future<void> previous;
  {
    std::lock_guard lock(focusQueueLock_);
    previous = focusQueueTail_;
    focusQueueTail_ = settled.future();
  }
  previous.onComplete([next, operation = std::move(operation)](const runtime::Future<void>&) {
    try {
      operation().onComplete([next](const runtime::Future<T>& done) {
        if (done.hasError()) {
          next.setError(done.error());
        } else if constexpr (std::is_void_v<T>) {
          next.setValue();
        } else {
          next.setValue(done.get());
        }
      });
    } catch (...) {
      next.setError(std::current_exception());
    }
  });
  return next.future();
}

}  // namespace tavo::ptz::visca::obsbot
