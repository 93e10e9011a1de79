#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ptz/ptz_capabilities.h"
#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::ptz::testing {

// A recording camera known only by its requests' answers, as a game engine's scene camera is: while the test has
// the engine gone, continuous moves, the return home and fresh reads fail with "Connection refused" and leave the
// state DISCONNECTED; once it is back, each of them sets the state CONNECTED.
class RequestAnsweredPTZController final : public RecordingPTZController, public ConnectionByRequestCapability {
 public:
  explicit RequestAnsweredPTZController(std::shared_ptr<SettablePTZState> state)
      : RecordingPTZController(state), state_(std::move(state)) {}

  void setEngineGone(bool gone) { engineGone_.store(gone); }

  using RecordingPTZController::setMovement;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override {
    reach();
    RecordingPTZController::setMovement(panSpeed, tiltSpeed, zoomSpeed);
  }
  runtime::Future<void> returnToDefaultPosition() override {
    try {
      reach();
    } catch (const std::exception&) {
      return runtime::makeFailedFuture<void>(std::current_exception());
    }
    return RecordingPTZController::returnToDefaultPosition();
  }
  runtime::Stream<std::shared_ptr<PTZState>> awaitFreshSuccessfulPtzRead() override {
    return runtime::Stream<std::shared_ptr<PTZState>>([this](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
      reach();
      sink->next(state_);
      sink->complete();
    });
  }

 private:
  void reach() {
    const bool gone = engineGone_.load();
    state_->setConnectionState(gone ? ConnectionState::DISCONNECTED : ConnectionState::CONNECTED);
    if (gone) throw std::runtime_error("Connection refused");
  }

  std::shared_ptr<SettablePTZState> state_;
  std::atomic<bool> engineGone_{false};
};

}  // namespace tavo::ptz::testing
