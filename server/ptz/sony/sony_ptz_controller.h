#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ptz/sony/sony_cgi_client.h"
#include "ptz/sony/sony_ptz_state.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::ptz::sony {

// A Sony camera over its HTTP CGI. One move command is in flight at a time (a move that finds one under way is
// dropped) and continuous moves go out at most once per 100 ms after the previous answer; the state polls the
// position once a second. Gain and focus are not supported. Always held by a std::shared_ptr.
class SonyPTZController : public StatefulPTZController, public std::enable_shared_from_this<SonyPTZController> {
 public:
  static constexpr std::int64_t kMovementSpacingNanos = 100'000'000;

  // Throws std::invalid_argument "Invalid camera host: " + host unless the host is host[:port]. Sends nothing.
  SonyPTZController(const std::string& host, runtime::ScheduledExecutor& executor, core::Stopwatch& stopwatch,
                    std::optional<geometry::PTZPosition> home, const std::string& user, const std::string& pass);
  ~SonyPTZController() override;

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override { return home_; }
  // Waits while a command is in flight.
  bool isBusyWithAction() override;
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // The model's table ends, which lie within the ranges the CGI command holds its numbers to.
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override;
  runtime::Future<void> returnToDefaultPosition() override;
  Completion setAutoFocus(bool) override { return Completion::empty(); }
  void setAutoFocusCoordinates(double, double) override {}
  Completion setGain(std::optional<double>) override { return Completion::empty(); }
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  void close() override;
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override { return state_; }
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  // Starts polling (first after 1 s) and answers the system inquiry's stream, sent when subscribed. Throws
  // std::logic_error "Controller already setup" the second time.
  Completion setup();

  std::shared_ptr<SonyPTZState> getSonyState() const { return state_; }

 private:
  // One permit: held from sending a move until its answer or failure.
  class Permit {
   public:
    bool tryAcquire();
    // Throws core::InterruptedError when the waiting thread is stopped.
    void acquire();
    void release();

   private:
    std::mutex mutex_;
    std::condition_variable_any released_;
    bool held_ = false;
  };

  std::shared_ptr<Permit> lock_ = std::make_shared<Permit>();
  const std::shared_ptr<SonyCGIClient> client_;
  runtime::ScheduledExecutor& executor_;
  core::Stopwatch& stopwatch_;
  const std::optional<geometry::PTZPosition> home_;
  const std::shared_ptr<SonyPTZState> state_;

  std::mutex moveMutex_;
  runtime::Future<void> absoluteMove_ = runtime::makeReadyFuture();
  std::mutex taskMutex_;
  std::shared_ptr<runtime::TaskHandle> pollTask_;
  std::shared_ptr<std::atomic<std::int64_t>> lastMovementNanos_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace tavo::ptz::sony
