#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/component.h"
#include "devices/component_listeners.h"

namespace tavo::devices::testing {

// Watches a device through the registry and keeps the feedback of every announcement of one component kind,
// as "STATE" or "STATE: message".
class FeedbackRecorder final : public ComponentDependencyListener {
 public:
  explicit FeedbackRecorder(ComponentId kind) : kind_(kind) {}

  void onDependencyComponentChanged(std::int64_t, Component& component) override {
    if (component.getId() != kind_) return;
    auto feedback = component.getFeedback();
    std::string text(componentStateName(feedback.state));
    if (feedback.message && !feedback.message->empty()) text += ": " + *feedback.message;
    std::lock_guard lock(mutex_);
    announced_.push_back(std::move(text));
  }
  // The announcements so far, which are then forgotten.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(announced_, {});
  }

 private:
  ComponentId kind_;
  std::mutex mutex_;
  std::vector<std::string> announced_;
};

}  // namespace tavo::devices::testing
