#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>

#include "core/logging.h"
#include "http/connection_registry.h"
#include "http/http_server_settings.h"
#include "http/router.h"

namespace tavo::http {

// What every connection of one server shares: settings, router, the worker pool that runs handlers and the list
// of open connections. Owned by HttpServer, which outlives all its connections.
struct ServerContext {
  const HttpServerSettings& settings;
  const Router& router;
  boost::asio::thread_pool::executor_type workers;
  ConnectionRegistry& connections;
  core::Logger logger{"tavo.http"};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> bodyBytesInFlight{0};
  std::atomic<std::uint64_t> nextWebSocketId{1};
};

// Routes one request and compresses its answer; runs on a worker thread, or on the I/O thread if it never blocks.
Response serveRequest(const ServerContext& context, Request& request);

}  // namespace tavo::http
