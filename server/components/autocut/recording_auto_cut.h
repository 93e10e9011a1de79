#pragma once

#include <memory>
#include <vector>

#include "autocut/auto_cut_service.h"

namespace tavo::components {

// Counts the role changes it hears of and keeps the events.
class RecordingAutoCut final : public autocut::AutoCutService {
 public:
  int componentChanges = 0;
  std::vector<autocut::AutoCutEventPtr> events;
  void start() override {}
  bool isRunning() const override { return false; }
  void stop() override {}
  void clearHistory() override {}
  void notify(std::shared_ptr<const autocut::AutoCutEvent> event) override { events.push_back(std::move(event)); }
  void onAutoCutComponentsChanged() override { ++componentChanges; }
};

}  // namespace tavo::components
