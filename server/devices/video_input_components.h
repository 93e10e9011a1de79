#pragma once

#include <memory>
#include <string>

#include "core/stopwatch.h"
#include "devices/client_socket.h"
#include "devices/component_factory.h"
#include "devices/input_executor_utils.h"
#include "devices/input_manager.h"
#include "runtime/executor.h"

namespace tavo::devices {

// What the video input components take from the composition root.
struct VideoInputServices {
  InputManager& inputManager;
  core::Stopwatch& stopwatch;
  // The application's shared scheduled executor; reconnects run on it.
  runtime::ScheduledExecutor& sharedScheduler;
  ClientSocket& clientSocket;
  // The general worker pool, which encodes the MJPEG feeds; none: the shared scheduler does.
  runtime::Executor* workers = nullptr;
};

// The creator every video input family registers for its kind: each component built gets an input executor of
// its own ("<threadNamePrefix>-N"), which it owns.
template <typename Kind>
ComponentFactory::Creator videoInputCreator(const VideoInputServices& services, std::string threadNamePrefix) {
  return [&inputManager = services.inputManager, &stopwatch = services.stopwatch, &scheduler = services.sharedScheduler,
          &clientSocket = services.clientSocket, workers = services.workers,
          prefix = std::move(threadNamePrefix)]() -> std::shared_ptr<Component> {
    return std::make_shared<Kind>(inputManager, stopwatch, scheduler, clientSocket,
                                  std::make_shared<OnDemandInputExecutor>(prefix), true, workers);
  };
}

}  // namespace tavo::devices
