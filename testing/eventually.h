#pragma once

#include <chrono>
#include <thread>

namespace tavo::testing {

// Polls `condition` until it holds or `patience` has passed; for tests whose peer answers on another thread.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tavo::testing
