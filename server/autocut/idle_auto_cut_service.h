#pragma once

#include <memory>

#include "autocut/auto_cut_service.h"
#include "core/logging.h"

namespace tavo::autocut {

// Stands in for automatic cutting until it exists: a start only notes itself in the log, and nothing ever
// runs, so recovery records automatic cutting as off.
class IdleAutoCutService final : public AutoCutService {
 public:
  // AutoCutService
  void start() override { logger_.info("Starting AutoCut..."); }
  bool isRunning() const override { return false; }
  void stop() override { logger_.info("Shutting down AutoCut..."); }
  void clearHistory() override {}

  // Logged and dropped: nothing acts on events yet.
  void notify(std::shared_ptr<const AutoCutEvent> event) override {
    if (event) logger_.info("New event: %s", event->toString());
  }

 private:
  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
