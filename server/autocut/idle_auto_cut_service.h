#pragma once

#include <mutex>
#include <optional>

#include "autocut/auto_cut_service.h"
#include "core/logging.h"
#include "runtime/subscription.h"

namespace tavo::autocut {

// Stands in for automatic cutting until it exists: a start only notes itself in the log, and nothing ever
// runs, so recovery records automatic cutting as off. It follows the cut stream and keeps its latest state.
class IdleAutoCutService final : public AutoCutService {
 public:
  // AutoCutService
  void start() override { logger_.info("Starting AutoCut..."); }
  bool isRunning() const override { return false; }
  void stop() override { logger_.info("Shutting down AutoCut..."); }
  void clearHistory() override {}
  void setCutStream(runtime::Stream<AutoCutSwitcherState> cutStream) override {
    std::lock_guard lock(mutex_);
    if (subscription_.isActive()) {
      logger_.warn(
          "There is still an active cut subscription, possibly to another switcher. Cancelling the old "
          "subscription.");
    }
    subscription_.cancel();
    subscription_ = cutStream.subscribe([this](const AutoCutSwitcherState& state) {
      std::lock_guard lock(stateMutex_);
      latest_ = state;
    });
  }

  // Logged and dropped: nothing acts on events yet.
  void notify(std::shared_ptr<const AutoCutEvent> event) override {
    if (event) logger_.info("New event: %s", event->toString());
  }

  // The state of the switcher's latest change, none before the first.
  std::optional<AutoCutSwitcherState> latestCutState() const {
    std::lock_guard lock(stateMutex_);
    return latest_;
  }

 private:
  std::mutex mutex_;  // orders setCutStream calls
  runtime::Subscription subscription_;
  mutable std::mutex stateMutex_;
  std::optional<AutoCutSwitcherState> latest_;
  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
