// The watcher's two ways of stopping the server: asking it over HTTP, and ending the process.
#include <stdexcept>

#include "core/interruption.h"
#include "launcher/server_watcher.h"
#include "launcher/ui_bridge.h"
#include "net/http_client.h"

namespace tavo::launcher {

ShutdownReply ServerWatcher::sendShutdownRequest() {
  updateState("Shutting down...", true, false);
  // A server that is still starting has bound no port we know of; the caller stops the process instead.
  int port = actualHttpPort_.load();
  if (port == 0) return ShutdownReply::noPort;
  auto address = "http://localhost:" + std::to_string(port) + "/api/system/shutdown";
  logger_.info("Sending shutdown request to %s", address);
  try {
    // A server that accepts and never answers must not hold the caller long.
    net::HttpClientOptions options;
    options.connectTimeout = context_.delays.shutdownConnect;
    options.readTimeout = context_.delays.shutdownAnswer;
    options.name = "shutdown";
    net::HttpClient client(options);
    net::HttpRequest request;
    request.method = "POST";
    request.uri = address;
    auto response = client.send(std::move(request), core::currentStopToken());
    logger_.info("Server response: %d %s", response.status, response.reason);
    // What the API answers every request without a login while credentials are in force: expected, and the
    // caller stops the process instead.
    if (response.status == 401) return ShutdownReply::refused;
    if (response.status < 200 || response.status > 299) {
      throw std::runtime_error("Server returned HTTP code " + std::to_string(response.status));
    }
    logger_.info("Server shutdown request sent");
    return ShutdownReply::taken;
  } catch (const net::HttpError& e) {
    if (e.kind() == net::HttpError::Kind::cancelled) {
      logger_.info("Server shutdown request cancelled: the launcher is ending");
    } else {
      logger_.error("Server shutdown request failed. Cause: %s", e.what());
    }
  } catch (const std::exception& e) {
    logger_.error("Server shutdown request failed. Cause: %s", e.what());
  }
  return ShutdownReply::failed;
}

const char* ServerWatcher::notTakenLine(ShutdownReply reply) {
  switch (reply) {
    case ShutdownReply::refused:
      return kRequestRefused;
    case ShutdownReply::noPort:
      return kNoPortYet;
    default:
      return kRequestNotTaken;
  }
}

void ServerWatcher::shutDownServer() {
  setShouldStop(true);
  // Off the caller's thread: the window stays responsive while a silent server holds the request, and a second
  // close can end everything at once.
  startWorker("stopper", [this] { stopForClose(); });
}

void ServerWatcher::stopForClose() {
  // No server runs (a pause between starts, none started yet or none found): there is nobody to ask. A watcher
  // still going starts none now and ends the launcher itself; one that has ended would not.
  if (auto process = getProcess(); !process || !process->isAlive()) {
    if (finished_.load()) endLauncher();
    return;
  }
  auto reply = sendShutdownRequest();
  // Taken: the watcher sees the server end and ends the launcher. Interrupted: the launcher is ending already.
  if (reply == ShutdownReply::taken || core::isInterrupted()) return;
  // The launcher owns the process, whose termination request stops the server just as orderly.
  if (auto process = getProcess(); process && process->isAlive()) {
    logger_.info(notTakenLine(reply));
    try {
      if (!terminateWithin(*process)) {
        logger_.info("Server still running, destroying forcibly...");
        process->kill();
      }
    } catch (const core::InterruptedError&) {
      // the launcher is closing; its own stop ends what is left
    }
    return;
  }
  // No server runs. A watcher still going starts none now and ends the launcher itself; one that has ended
  // (no server program found, an unexpected error) would not.
  if (finished_.load()) endLauncher();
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
