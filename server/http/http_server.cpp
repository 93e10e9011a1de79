/*
 * Runs the server's threads and owns everything that lives between start() and stop(). One thread
 * accepts and hands connections to the I/O contexts, each run by a single thread; another thread
 * serves streams, and two pools run the handlers. start() builds all of it before any of these
 * threads runs a context, and stop() takes it down in the reverse direction: accepting first, then
 * connections, I/O threads and pools. runtime_ is non-null exactly while these parts exist, which
 * is what both methods test.
 */
#include "http/http_server.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <latch>
#include <optional>

#include "core/logging.h"
#include "http/connection_registry.h"
#include "http/listener.h"
#include "http/server_context.h"
#include "http/static_files.h"
#include "http/tls_files.h"
#include "runtime/thread.h"

namespace tavo::http {
namespace net = boost::asio;

namespace {
std::string joinPorts(const std::vector<int>& ports) {
  std::string text;
  for (int port : ports) text += (text.empty() ? "" : ", ") + std::to_string(port);
  return text;
}
}  // namespace

// The base class is initialised before the members, so joinPorts() reads the list before it is
// moved into ports_.
PortBindError::PortBindError(std::vector<int> ports, const std::string& reason)
    : std::runtime_error("Cannot listen on port(s) " + joinPorts(ports) + ": " + reason),
      ports_(std::move(ports)),
      reason_(reason) {}

// Contexts and pools must outlive what runs on them. releaseAll() resets the members explicitly,
// so the order of destruction does not rest on the order of declaration.
struct HttpServer::Runtime {
  // The listening ports, on a thread of their own.
  std::unique_ptr<net::io_context> acceptIo;
  runtime::Thread acceptThread;
  // Without a guard, run() returns as soon as its context has nothing pending, and the thread
  // would end.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keepAccepting;
  // One per I/O thread, each running its share of the connections.
  std::vector<std::unique_ptr<net::io_context>> io;
  // Push streams of plain connections once their answer has begun.
  std::unique_ptr<net::io_context> streamIo;
  runtime::Thread streamThread;
  std::unique_ptr<net::thread_pool> workers;
  std::unique_ptr<net::thread_pool> waitingWorkers;
  std::unique_ptr<ServerContext> context;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<runtime::Thread> ioThreads;
};

HttpServer::HttpServer(HttpServerSettings settings)
    : settings_(std::move(settings)), connections_(std::make_unique<ConnectionRegistry>()) {}

HttpServer::~HttpServer() {
  stop();
}

// The steps that can throw over the settings (web root, key store, host) come before runtime_ is
// set, so a failure there leaves nothing to release.
void HttpServer::start() {
  if (runtime_) throw std::logic_error("The HTTP server runs already");
  if (!settings_.webRoot.empty()) {
    auto files = std::make_shared<StaticFiles>(settings_.webRoot);
    // The fallback shares ownership of the files, so they live as long as the router keeps the
    // handler.
    router_.setFallback([files](const Request& request) { return files->serve(request); });
  }
  std::shared_ptr<net::ssl::context> tls;
  if (settings_.tlsEnabled) tls = loadServerTlsContext(settings_.keyStore, settings_.keyStorePassword);

  boost::system::error_code addressError;
  auto address = net::ip::make_address(settings_.host, addressError);
  if (addressError) throw std::invalid_argument("http.host is no IP address: " + settings_.host);

  runtime_ = std::make_unique<Runtime>();
  auto& runtime = *runtime_;
  auto newConnectionContext = [] {
    // One thread per context: the hint spares asio the locking of a context shared by threads.
    auto io = std::make_unique<net::io_context>(1);
    // A context opens its poller's descriptors with its first socket: now, not on an accept short of descriptors.
    Socket first(*io);
    return io;
  };
  // Plain pointers for the listeners; runtime.io owns the contexts and is not changed again until
  // releaseAll().
  std::vector<net::io_context*> connectionIo;
  for (int i = 0; i < std::max(settings_.ioThreads, 1); ++i) {
    runtime.io.push_back(newConnectionContext());
    connectionIo.push_back(runtime.io.back().get());
  }
  runtime.acceptIo = std::make_unique<net::io_context>(1);
  runtime.streamIo = newConnectionContext();
  runtime.workers = std::make_unique<net::thread_pool>(settings_.workerThreads);
  runtime.waitingWorkers = std::make_unique<net::thread_pool>(std::max(settings_.waitingThreads, 1));
  runtime.context = std::unique_ptr<ServerContext>(
      new ServerContext{settings_, router_, runtime.workers->get_executor(), runtime.waitingWorkers->get_executor(),
                        *connections_, runtime.streamIo->get_executor()});

  // The plain port comes first and TLS second; the indexes 0 and 1 used for the bound ports below
  // rely on this.
  std::vector<std::pair<int, std::shared_ptr<net::ssl::context>>> ports{{settings_.port, nullptr}};
  if (settings_.tlsEnabled) ports.emplace_back(settings_.sslPort, tls);
  std::string reason;
  // A failed port does not end the loop, so the others are tried too. `reason` keeps the message
  // of the last failure.
  for (const auto& [port, context] : ports) {
    try {
      net::ip::tcp::endpoint endpoint(address, static_cast<std::uint16_t>(port));
      runtime.listeners.push_back(
          std::make_shared<Listener>(*runtime.acceptIo, connectionIo, endpoint, *runtime.context, context));
    } catch (const boost::system::system_error& error) {
      reason = error.code().message();
    }
  }
  if (!reason.empty()) {
    // No thread has been started for the contexts yet, so they can be dropped straight away. The
    // error then names all ports asked for.
    releaseAll();
    std::vector<int> asked;
    for (const auto& entry : ports) asked.push_back(entry.first);
    throw PortBindError(asked, reason);
  }
  httpPort_ = runtime.listeners[0]->port();
  httpsPort_ = settings_.tlsEnabled ? runtime.listeners[1]->port() : 0;

  // What the listeners start here waits in acceptIo until the accept thread calls run().
  for (auto& listener : runtime.listeners) listener->start();
  runtime.keepAccepting.emplace(net::make_work_guard(*runtime.acceptIo));
  runtime.acceptThread = runtime::Thread("http-accept", [io = runtime.acceptIo.get()] { io->run(); });
  for (std::size_t i = 0; i < runtime.io.size(); ++i) {
    // The guard must exist before the thread starts, or run() could find no work and return at
    // once.
    runtime.keepRunning.push_back(net::make_work_guard(*runtime.io[i]));
    runtime.ioThreads.emplace_back("http-io-" + std::to_string(i), [io = runtime.io[i].get()] { io->run(); });
  }
  runtime.keepRunning.push_back(net::make_work_guard(*runtime.streamIo));
  runtime.streamThread = runtime::Thread("http-streams", [io = runtime.streamIo.get()] { io->run(); });
  // Each worker takes exactly one of these jobs, so every pool thread gets its name in the log.
  auto nameThreads = [](net::thread_pool& pool, int count, const std::string& prefix) {
    // Each job blocks until `count` of them have arrived, so no thread can take a second one.
    // `count` must equal the pool's size: with more jobs than threads the latch would never open.
    auto named = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i) {
      net::post(pool, [named, i, prefix] {
        core::setCurrentThreadName(prefix + std::to_string(i));
        named->arrive_and_wait();
      });
    }
  };
  nameThreads(*runtime.workers, settings_.workerThreads, "http-worker-");
  nameThreads(*runtime.waitingWorkers, std::max(settings_.waitingThreads, 1), "http-waiting-");
  running_ = true;
}

// The order matters: each step relies on the one before having cut off new work.
void HttpServer::stop() {
  if (!runtime_) return;
  auto& runtime = *runtime_;
  runtime.context->stopping = true;
  for (auto& listener : runtime.listeners) listener->stop();
  runtime.keepAccepting.reset();
  // Once this thread has ended it can hand over no more connections while the existing ones are
  // being shut down.
  if (runtime.acceptThread.joinable()) runtime.acceptThread.join();
  for (auto& connection : connections_->all()) connection->shutdown();
  // Connections that close in time end normally on their I/O threads. The wait is bounded by
  // stopGrace, so a peer that does not react cannot hold up the stop.
  if (!connections_->waitUntilEmpty(settings_.stopGrace)) {
    runtime.context->logger.info("%zu connection(s) did not close in time; cutting them off", connections_->size());
  }
  runtime.keepRunning.clear();
  // Dropping the guards ends only idle contexts; stop() makes run() return even with operations
  // pending, so the joins below cannot hang on a stuck connection.
  for (auto& io : runtime.io) io->stop();
  runtime.streamIo->stop();
  for (auto& thread : runtime.ioThreads) thread.join();
  runtime.ioThreads.clear();
  if (runtime.streamThread.joinable()) runtime.streamThread.join();
  // No I/O thread runs now: cut what producers still hold and tell endpoints their connections ended.
  for (auto& connection : connections_->all()) connection->detach();
  // Running handlers and queued endpoint calls finish; their answers find no connection any more.
  runtime.workers->join();
  runtime.waitingWorkers->join();
  releaseAll();
  running_ = false;
}

// Called after a failed bind and at the end of stop(). In both cases no thread may be running the
// contexts any more.
void HttpServer::releaseAll() {
  auto& runtime = *runtime_;
  // Listeners were built on acceptIo, so they go before it.
  runtime.listeners.clear();
  // Connections live in the I/O contexts' handlers and use the worker strands and the context: drop them first.
  runtime.acceptIo.reset();
  for (auto& io : runtime.io) io.reset();
  runtime.io.clear();
  runtime.streamIo.reset();
  // After stop() the pools are joined already; after a failed bind they are idle and this ends
  // their threads.
  if (runtime.workers) runtime.workers->join();
  if (runtime.waitingWorkers) runtime.waitingWorkers->join();
  runtime.workers.reset();
  runtime.waitingWorkers.reset();
  runtime.context.reset();
  // The reference `runtime` dangles from here on. A null runtime_ makes a further stop() return at
  // once.
  runtime_.reset();
}

}  // namespace tavo::http
