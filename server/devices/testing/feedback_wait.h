#pragma once

#include <chrono>
#include <thread>

#include "devices/component.h"

namespace tavo::devices::testing {

// Polls the component until its feedback is in `state` or `limit` has passed; answers the last feedback seen.
// For components whose sources run on threads of their own.
inline ComponentFeedback waitForFeedback(const Component& component, ComponentState state,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto feedback = component.getFeedback();
  while (feedback.state != state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    feedback = component.getFeedback();
  }
  return feedback;
}

}  // namespace tavo::devices::testing
