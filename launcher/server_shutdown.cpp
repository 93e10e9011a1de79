// The watcher's two ways of stopping the server: asking it over HTTP, and ending the process.
#include <stdexcept>

#include "core/interruption.h"
#include "launcher/server_watcher.h"
#include "launcher/ui_bridge.h"
#include "net/http_client.h"

namespace tavo::launcher {

void ServerWatcher::sendShutdownRequest() {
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
  } catch (const std::exception& e) {
    logger_.error("Server shutdown request failed. Cause: %s", e.what());
  }
}

void ServerWatcher::shutdownForcefully() {
  updateState("Shutting down forcefully...", true, true);
  auto process = getProcess();
  if (!process) return;
  try {
    process->terminate();
    if (!process->waitFor(context_.delays.shutdownWait)) process->kill();
  } catch (const core::InterruptedError&) {
    // the stop stays requested; the window's stop ends what is left
  }
}

}  // namespace tavo::launcher
