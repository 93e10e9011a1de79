/*
 * Events become JSON entries on the caller's thread and wait in a bounded queue, from which one
 * sending thread posts them in batches. The capturing calls meet in enqueue(), which shares the
 * queue and the flags with run() under mutex_. run() takes batches out under that lock and
 * releases it around post(), so a slow service does not hold up callers. close() refuses new
 * entries, gives the thread a limited time to drain the queue, then cancels the request in
 * progress and joins.
 */
#include "analytics/posthog_client.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/uuid.h"
#include "net/uri.h"

namespace tavo::analytics {
namespace {

// Set by run() for its own thread; every other thread sees its own copy, which stays false.
thread_local bool tOnAnalyticsThread = false;

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto millis = time_point_cast<milliseconds>(time);
  // Splitting at midnight leaves the time of day: 86,401,005 ms after the epoch is day 1 plus
  // 1,005 ms, printed as 1970-01-02T00:00:01.005Z.
  auto day = floor<days>(millis);
  year_month_day date{day};
  hh_mm_ss clock{millis - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

bool isLoopbackHost(std::string host) {
  // An IPv6 host may come in brackets: "[::1]" has five characters, so substr(1, 3) leaves "::1".
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

nlohmann::ordered_json event(const std::string& name, const std::string& distinctId,
                             nlohmann::ordered_json properties) {
  nlohmann::ordered_json entry;
  entry["event"] = name;
  entry["distinct_id"] = distinctId;
  entry["properties"] = std::move(properties);
  // Taken when the entry is built, so time spent in the queue does not shift the event.
  entry["timestamp"] = utcTimestamp(std::chrono::system_clock::now());
  entry["uuid"] = core::randomUuid();
  return entry;
}

}  // namespace

void requireAnalyticsHost(const std::string& host) {
  auto parts = net::parseUri(host);
  if (!parts || (parts->scheme != "https" && !(parts->scheme == "http" && isLoopbackHost(parts->host)))) {
    throw std::invalid_argument("Analytics host must be an https address, or http on loopback: " +
                                net::redactUri(host));
  }
}

PostHogClient::PostHogClient(PostHogOptions options)
    : options_(std::move(options)),
      http_({.connectTimeout = std::chrono::milliseconds(5000),
             .readTimeout = std::chrono::milliseconds(10000),
             .maxBodyBytes = 1024 * 1024,
             .name = "analytics"}) {
  // Checked before the thread starts, so a refused host throws with no thread left to join.
  requireAnalyticsHost(options_.host);
  thread_ = runtime::Thread("analytics", [this] { run(); });
}

PostHogClient::~PostHogClient() {
  // The thread uses the members through `this`, so it has to end before they are destroyed.
  close();
}

bool PostHogClient::onAnalyticsThread() {
  return tOnAnalyticsThread;
}

void PostHogClient::capture(const std::string& distinctId, const std::string& name, nlohmann::ordered_json properties) {
  // Null, an array or a plain value becomes an empty object.
  if (!properties.is_object()) properties = nlohmann::ordered_json::object();
  enqueue(event(name, distinctId, std::move(properties)));
}

void PostHogClient::identify(const std::string& distinctId, nlohmann::ordered_json personProperties) {
  nlohmann::ordered_json properties;
  properties["$set"] = std::move(personProperties);
  enqueue(event("$identify", distinctId, std::move(properties)));
}

void PostHogClient::captureException(const std::string& distinctId, const ErrorReport& error,
                                     nlohmann::ordered_json properties) {
  if (!properties.is_object()) properties = nlohmann::ordered_json::object();
  auto frames = nlohmann::ordered_json::array();
  for (const auto& frame : error.frames) {
    nlohmann::ordered_json entry;
    entry["platform"] = "custom";
    entry["lang"] = "cpp";
    entry["function"] = frame;
    frames.push_back(std::move(entry));
  }
  nlohmann::ordered_json exception;
  exception["type"] = error.type;
  exception["value"] = error.message;
  exception["mechanism"] = {{"type", "generic"}, {"handled", true}};
  exception["stacktrace"] = {{"type", "raw"}, {"frames", std::move(frames)}};
  // Replaces a "$exception_list" the caller may have put in `properties`.
  properties["$exception_list"] = nlohmann::ordered_json::array({std::move(exception)});
  enqueue(event("$exception", distinctId, std::move(properties)));
}

void PostHogClient::enqueue(nlohmann::ordered_json entry) {
  core::MutexLock lock(mutex_);
  if (closed_) return;
  // A full queue loses its oldest entry: with a limit of 10,000, the 10,001st event pushes out the
  // first.
  if (queue_.size() >= options_.maxQueued) queue_.pop_front();
  queue_.push_back(std::move(entry));
  if (queue_.size() >= options_.batchSize) wake_.notify_one();
}

void PostHogClient::flush() {
  core::MutexLock lock(mutex_);
  // The flag outlasts the notification: if the thread is busy posting, its next wait sees the flag
  // and returns at once.
  flushRequested_ = true;
  wake_.notify_one();
}

bool PostHogClient::closed() const {
  core::MutexLock lock(mutex_);
  return closed_;
}

void PostHogClient::close() {
  core::MutexLock lock(mutex_);
  if (!thread_.joinable()) return;
  closed_ = true;
  wake_.notify_one();
  if (!lock.waitFor(finished_, options_.closeLimit, [this]() TAVO_REQUIRES(mutex_) { return done_; })) {
    // Past the limit, the stop request cancels the send in progress and keeps run() from starting
    // another batch.
    stop_.request_stop();
  }
  // run() needs the mutex to finish, so joining with it held would deadlock.
  lock.unlock();
  thread_.join();
}

void PostHogClient::run() {
  tOnAnalyticsThread = true;
  core::setCurrentThreadName("analytics");
  core::MutexLock lock(mutex_);
  while (true) {
    lock.waitFor(wake_, options_.flushInterval, [this]() TAVO_REQUIRES(mutex_) {
      return closed_ || flushRequested_ || queue_.size() >= options_.batchSize;
    });
    // Cleared before draining, so a flush() that arrives during a post still causes another pass.
    flushRequested_ = false;
    // Everything queued goes, in batches; on close the last ones too.
    while (!queue_.empty() && !stop_.stop_requested()) {
      std::vector<nlohmann::ordered_json> batch;
      // With batchSize 20, 45 waiting events leave as 20, 20 and 5.
      while (!queue_.empty() && batch.size() < options_.batchSize) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      lock.unlock();
      post(std::move(batch));
      lock.lock();
    }
    // Tested after the drain, so events queued before close() still get their turn.
    if (closed_) break;
  }
  // Entries remain here only after a stop request; they are discarded.
  queue_.clear();
  done_ = true;
  finished_.notify_all();
}

void PostHogClient::post(std::vector<nlohmann::ordered_json> batch) {
  nlohmann::ordered_json body;
  body["api_key"] = options_.apiKey;
  body["batch"] = std::move(batch);
  net::HttpRequest request;
  request.method = "POST";
  request.uri = options_.host + "/batch/";
  request.headers.set("Content-Type", "application/json");
  // The text is a separate copy, so `body` can still give the event count once the request has
  // been moved away.
  request.body = body.dump();
  try {
    auto response = http_.send(std::move(request), stop_.get_token());
    if (response.status < 200 || response.status >= 300) {
      logger_.warn("Analytics service answered %d; %zu events dropped", response.status, body["batch"].size());
    }
  } catch (const std::exception& e) {
    logger_.warn("Failed to send %zu events to the analytics service: %s", body["batch"].size(), e.what());
  }
}

}  // namespace tavo::analytics
