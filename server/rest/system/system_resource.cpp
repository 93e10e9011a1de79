/*
 * Answers the /system routes from the values and callbacks in Collaborators. The route lambdas
 * capture `this`, so the resource has to outlive the serving of requests. Failures and modes that
 * a client may not use become BadRequestError. A shutdown request passes the stopRequested_ flag
 * once, starts a forced-exit thread in development mode and then asks for the orderly stop; the
 * destructor calls that thread off. The test stream runs on the shared timer, apart from the
 * request that opened it.
 */
#include "rest/system/system_resource.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/interruption.h"
#include "core/logging.h"
#include "http/push_stream.h"
#include "rest/errors.h"
#include "rest/parameters.h"
#include "runtime/thread_names.h"

namespace tavo::rest {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.rest");
  return logger;
}

// Writes one chunk per tick until it has written them all or the client has gone.
class TestStream : public std::enable_shared_from_this<TestStream> {
 public:
  TestStream(runtime::ScheduledExecutor& timer, std::shared_ptr<http::PushStream> stream, std::string chunk)
      : timer_(timer), stream_(std::move(stream)), chunk_(std::move(chunk)) {}

  // Needs an object owned by a shared_ptr, because of shared_from_this. The pending task holds
  // that ownership: once a tick schedules no successor, the object goes.
  void scheduleNext() {
    try {
      timer_.schedule([self = shared_from_this()] { self->tick(); }, SystemResource::kTestChunkPeriod);
    } catch (const std::exception&) {
      stream_->close();  // the timer has shut down with the server
    }
  }

 private:
  void tick() {
    // A refused write ends the stream by scheduling nothing more.
    if (!stream_->write(chunk_)) return;
    // Counts successful writes. 1000 chunks, each 100 ms after the one before, keep a full stream
    // open for about 100 s.
    if (++written_ == SystemResource::kTestChunks) return stream_->close();
    scheduleNext();
  }

  runtime::ScheduledExecutor& timer_;
  std::shared_ptr<http::PushStream> stream_;
  const std::string chunk_;
  // Needs no lock: a tick schedules its successor as its last step, so two ticks never count at
  // once.
  int written_ = 0;
};

}  // namespace

SystemResource::SystemResource(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
  // Checks the member, as the parameter has been moved from. A missing callback or pointer thus
  // fails at startup and not in a request.
  if (!collaborators_.databaseVersion || !collaborators_.network || !collaborators_.streamTimer ||
      !collaborators_.requestStop) {
    throw std::invalid_argument("The system resource needs every collaborator");
  }
}

SystemResource::~SystemResource() {
  // The thread exists only after a shutdown request in development mode. fallback_ is declared
  // last in the class and is therefore destroyed before the mutex and the condition variable it
  // waits on.
  if (fallback_.joinable()) {
    fallback_.requestStop();
    fallbackWake_.notify_all();
  }
}

void SystemResource::registerRoutes(RestApi& api) {
  // Blocking::Never is given to the two routes that just return values already held, this one and
  // the mode.
  api.get(
      "/system/version", [this](const http::Request&) { return jsonResult(getVersion()); }, http::Blocking::Never);
  // A bare number is valid JSON, hence the content type on a text result.
  api.get("/system/db", [this](const http::Request&) { return textResult(getDbVersion(), "application/json"); });
  api.get(
      "/system/mode", [this](const http::Request&) { return jsonResult(toString(getMode())); }, http::Blocking::Never);
  api.get("/system/network", [this](const http::Request&) {
    // ordered_json keeps the order in which the fields are written; plain json would sort the keys
    // by name.
    return http::Response::text(200, nlohmann::ordered_json(getNetworkConfiguration()).dump(), "application/json");
  });
  api.post("/system/shutdown", [this](const http::Request&) {
    shutdown();
    return noContent();
  });
  api.get("/system/threads", [this](const http::Request&) { return jsonResult(getThreads()); });
  api.get("/system/sendstream", [this](const http::Request& request) { return test(queryText(request, "val")); });
}

VersionDto SystemResource::getVersion() const {
  return {collaborators_.version};
}

std::string SystemResource::getDbVersion() const {
  return std::to_string(collaborators_.databaseVersion());
}

LaunchMode SystemResource::getMode() const {
  return collaborators_.mode;
}

NetworkConfigurationDto SystemResource::getNetworkConfiguration() const {
  try {
    return collaborators_.network->getNetworkConfiguration();
  } catch (const NetworkError& error) {
    // The cause stays in the log, while the client gets a fixed text.
    log().debug("Network interfaces cannot be read: %s", error.what());
    throw BadRequestError("Could not inspect network configuration");
  }
}

void SystemResource::shutdown() {
  log().info("Shutdown REST endpoint called");
  // The exchange lets one caller through, even when requests arrive together. Later ones are
  // logged and answered, but neither replace fallback_ nor request a second stop.
  if (stopRequested_.exchange(true)) return;
  // The fallback starts before the stop is requested, so its countdown is already running if the
  // orderly stop hangs.
  if (collaborators_.mode == LaunchMode::DEVELOPMENT) {
    fallback_ = runtime::Thread("dev-shutdown-fallback", [this] { runDevelopmentFallback(core::currentStopToken()); });
  }
  collaborators_.requestStop();
}

void SystemResource::runDevelopmentFallback(std::stop_token stop) {
  // The predicate below is always false, so a spurious wake-up goes on waiting and wait_for
  // returns false for a timeout and a stop alike. The stop token tells the two apart.
  std::unique_lock lock(fallbackMutex_);
  // Ends early only when the resource goes, that is when the orderly stop got that far.
  if (fallbackWake_.wait_for(lock, stop, kDevelopmentExitDelay, [] { return false; }) || stop.stop_requested()) {
    return;
  }
  log().info("Forcing the process to exit in development mode after the shutdown request");
  // Ends the process without running destructors or atexit handlers, which could hang just as the
  // orderly stop did.
  std::_Exit(0);
}

std::vector<std::string> SystemResource::getThreads() const {
  requireDiagnostics();
  std::vector<std::string> names;
  std::error_code error;
  // Linux keeps one folder here for each thread, with its name of at most 15 characters in "comm".
  // If the folder cannot be opened, the loop has no rounds and `error` is thrown after it.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    // A thread that ended while the folder was read has no name to give any more.
    if (std::getline(in, name)) names.push_back(name);
  }
  if (error) throw std::runtime_error("Cannot list the threads: " + error.message());
  return names;
}

http::Response SystemResource::test(const std::optional<std::string>& val) const {
  requireDiagnostics();
  log().info("Test endpoint called");
  auto stream = http::PushStream::create("multipart/x-mixed-replace", 16);
  // The temporary shared_ptr ends with this statement, and the scheduled task keeps the TestStream
  // alive. The response goes back without waiting for the first chunk. Without `val` each chunk is
  // "--boundary\nnull".
  std::make_shared<TestStream>(*collaborators_.streamTimer, stream, "--boundary\n" + val.value_or("null"))
      ->scheduleNext();
  return http::Response::streaming(stream).withHeader("Cache-Control", "no-cache, private");
}

void SystemResource::requireDiagnostics() const {
  if (!allowsDiagnostics(collaborators_.mode)) throw BadRequestError("Not available in production");
}

}  // namespace tavo::rest
