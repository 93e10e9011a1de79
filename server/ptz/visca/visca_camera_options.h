#pragma once

#include <optional>

#include "core/stopwatch.h"
#include "geometry/ptz_position.h"
#include "ptz/visca/client/visca_address.h"
#include "ptz/visca/client/visca_socket.h"
#include "runtime/executor.h"

namespace tavo::ptz::visca {

// What one VISCA camera's controller is built with: where the camera is and the settings that differ per
// camera. The controller components fill it from their settings record.
struct ViscaCameraOptions {
  ViscaAddress address{};
  std::optional<geometry::PTZPosition> home{};
  int stateUpdateIntervalMillis = 100;  // the polling period
  double returnToHomeSpeed = 1.0;       // clamped to [0.01, 1] by the controller
};

// The services every VISCA camera controller shares: the scheduler of its polling, watchdog, reconnects and
// deferred sends, the one UDP socket and the clock.
struct ViscaCameraContext {
  runtime::ScheduledExecutor& executor;
  ViscaSocket& socket;
  core::Stopwatch& stopwatch;
};

}  // namespace tavo::ptz::visca
