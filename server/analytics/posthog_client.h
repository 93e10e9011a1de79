#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "runtime/thread.h"

namespace tavo::analytics {

struct PostHogOptions {
  std::string apiKey;
  // Scheme and authority, "https://eu.i.posthog.com"; events go to <host>/batch/.
  std::string host = "https://eu.i.posthog.com";
  std::chrono::milliseconds flushInterval{10'000};
  std::size_t batchSize = 20;
  // The longest close() keeps sending what is queued.
  std::chrono::milliseconds closeLimit{3'000};
  // Events beyond it are dropped while the service is slow or away.
  std::size_t maxQueued = 10'000;
};

// An error as the exception event carries it: the kind, its text and the frames of the place it was reported.
struct ErrorReport {
  std::string type;
  std::string message;
  std::vector<std::string> frames;  // innermost first
};

// Throws std::invalid_argument unless `host` is an https address, or an http address of a loopback host.
void requireAnalyticsHost(const std::string& host);

// The analytics service's batch interface: events queue here and an "analytics" thread posts them every
// flushInterval, or sooner once batchSize wait. Nothing is retried; a failed post is logged and dropped. Once
// closed every capture is dropped. Any thread may call; no call waits for the network but close().
class PostHogClient {
 public:
  explicit PostHogClient(PostHogOptions options);
  ~PostHogClient();

  PostHogClient(const PostHogClient&) = delete;
  PostHogClient& operator=(const PostHogClient&) = delete;

  // `properties` is a JSON object.
  void capture(const std::string& distinctId, const std::string& event, nlohmann::ordered_json properties);
  // "$identify" with the person properties under "$set".
  void identify(const std::string& distinctId, nlohmann::ordered_json personProperties);
  // "$exception" with `properties` and the error as "$exception_list".
  void captureException(const std::string& distinctId, const ErrorReport& error, nlohmann::ordered_json properties);
  // Posts what is queued now, without waiting for it.
  void flush();
  // Posts what is queued for at most closeLimit, then ends the thread. Later calls do nothing.
  void close();
  bool closed() const;

  // Whether the calling thread is this client's sending thread (whose log lines are never reported).
  static bool onAnalyticsThread();

 private:
  void enqueue(nlohmann::ordered_json event);
  void run();
  void post(std::vector<nlohmann::ordered_json> batch);

  const PostHogOptions options_;
  core::Logger logger_{"tavo.analytics.PostHog"};
  net::HttpClient http_;
  std::stop_source stop_;
  mutable core::Mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<nlohmann::ordered_json> queue_ TAVO_GUARDED_BY(mutex_);
  bool flushRequested_ TAVO_GUARDED_BY(mutex_) = false;
  bool closed_ TAVO_GUARDED_BY(mutex_) = false;
  bool done_ TAVO_GUARDED_BY(mutex_) = false;
  runtime::Thread thread_;
};

}  // namespace tavo::analytics
