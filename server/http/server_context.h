#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>

#include "core/logging.h"
#include "core/memory_budget.h"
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
  boost::asio::thread_pool::executor_type waitingWorkers;  // the routes that wait long (Blocking::Long)
  ConnectionRegistry& connections;
  // The thread that writes the push streams of plain connections, apart from the requests' I/O threads.
  boost::asio::io_context::executor_type streamExecutor;
  core::Logger logger{"tavo.http"};
  std::atomic<bool> stopping{false};
  // Request bodies being read or handled, and what handlers build from them (JSON trees).
  std::shared_ptr<core::MemoryBudget> bodyMemory = std::make_shared<core::MemoryBudget>(settings.maxBodyBytesInFlight);
  std::atomic<std::uint64_t> nextWebSocketId{1};
  std::atomic<std::size_t> waitingRequests{0};  // admitted to waitingWorkers and not yet answered
};

// Routes one request and compresses its answer; runs on a worker thread, or on the I/O thread if it never blocks.
Response serveRequest(const ServerContext& context, Request& request);

}  // namespace tavo::http
