#pragma once

#include <chrono>
#include <functional>

#include "runtime/executor.h"

namespace tavo::input {

// Runs `task` once on `executor`. When the executor refuses it or drops it unrun because it was shut down,
// `fallback` runs instead, on the refusing or dropping thread. Sources use it so that a stream whose
// executor goes away still ends, and releases its camera, instead of falling silent.
void executeOrElse(runtime::Executor& executor, std::function<void()> task, std::function<void()> fallback);

// The same after `delay`.
void scheduleOrElse(runtime::ScheduledExecutor& executor, std::function<void()> task, std::chrono::nanoseconds delay,
                    std::function<void()> fallback);

}  // namespace tavo::input
