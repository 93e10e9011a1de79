// The watcher's two ways of stopping the server: asking it over HTTP, and ending the process.
#include <stdexcept>

#include "core/interruption.h"
#include "launcher/server_watcher.h"
#include "launcher/ui_bridge.h"
#include "net/http_client.h"

namespace tavo::launcher {

bool ServerWatcher::sendShutdownRequest() {
  updateState("Shutting down...", true, false);
  auto address = "http://localhost:" + std::to_string(actualHttpPort_.load()) + "/api/system/shutdown";
  logger_.info("Sending shutdown request to %s", address);
  try {
    // The GUI thread waits for this call: a server that accepts and never answers must not hold it long.
    net::HttpClientOptions options;
    options.connectTimeout = context_.delays.shutdownConnect;
    options.readTimeout = context_.delays.shutdownAnswer;
    options.name = "shutdown";
    net::HttpClient client(options);
    net::HttpRequest request;
    request.method = "POST";
    request.uri = address;
    auto response = client.send(std::move(request));
    logger_.info("Server response: %d %s", response.status, response.reason);
    if (response.status < 200 || response.status > 299) {
      throw std::runtime_error("Server returned HTTP code " + std::to_string(response.status));
    }
    logger_.info("Server shutdown request sent");
    return true;
  } catch (const std::exception& e) {
    logger_.error("Server shutdown request failed. Cause: %s", e.what());
    return false;
  }
}

void ServerWatcher::shutDownServer() {
  if (sendShutdownRequest()) return;
  // The API refuses the request while credentials are in force, and the launcher has none; it owns the process,
  // whose termination request stops the server just as orderly.
  auto process = getProcess();
  if (!process || !process->isAlive()) return;
  logger_.info(kRequestNotTaken);
  startWorker("stopper", [this, process] {
    try {
      if (!terminateWithin(*process)) {
        logger_.info("Server still running, destroying forcibly...");
        process->kill();
      }
    } catch (const core::InterruptedError&) {
      // the launcher is closing; its own stop ends what is left
    }
  });
}

bool ServerWatcher::terminateWithin(ChildProcess& process) {
  process.terminate();
  return process.waitFor(context_.delays.shutdownWait).has_value();
}

void ServerWatcher::shutdownForcefully() {
  updateState("Shutting down forcefully...", true, true);
  auto process = getProcess();
  if (!process) return;
  try {
    if (!terminateWithin(*process)) process->kill();
  } catch (const core::InterruptedError&) {
    // the stop stays requested; the window's stop ends what is left
  }
}

}  // namespace tavo::launcher
