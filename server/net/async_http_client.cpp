#include "net/async_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "net/curl_support.h"
#include "runtime/thread_names.h"

namespace tavo::net {
namespace {

using Clock = std::chrono::steady_clock;

// One request from send() to its result. The event thread alone touches everything but `promise`.
struct Transfer {
  HttpRequest request;
  runtime::Promise<HttpResponse> promise;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  ResponseHeadParser head;
  std::size_t maxBodyBytes = 0;
  bool tooLarge = false;
  bool connected = false;
  Clock::time_point lastActivity = Clock::now();
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  HttpError errorOf(HttpError::Kind kind, const std::string& cause) const {
    return HttpError(kind, request.method + " " + redactUri(request.uri) + " failed: " + cause);
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    self.lastActivity = Clock::now();
    self.head.addLine(std::string_view(data, size * count));
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    self.lastActivity = Clock::now();
    auto& body = self.head.response().body;
    if (body.size() + size * count > self.maxBodyBytes) {
      self.tooLarge = true;
      return 0;
    }
    body.append(data, size * count);
    return size * count;
  }

  static int onConnected(void* user, char*, char*, int, int) {
    auto& self = *static_cast<Transfer*>(user);
    self.connected = true;
    self.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }
};

void appendHeader(curl_slist*& list, const std::string& line) {
  auto* next = curl_slist_append(list, line.c_str());
  if (!next) throw std::bad_alloc();
  list = next;
}

}  // namespace

// The multi handle and its thread. Shared with the thread, so that a client dropped from one of its own
// callbacks leaves the loop alive until the thread has returned.
class AsyncHttpClient::EventLoop : public std::enable_shared_from_this<EventLoop> {
 public:
  explicit EventLoop(AsyncHttpClientOptions options) : options_(std::move(options)), multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("Cannot create a libcurl handle");
  }
  ~EventLoop() { curl_multi_cleanup(multi_); }

  void start() {
    thread_ = std::thread([self = shared_from_this()] {
      runtime::nameCurrentThread("http-" + (self->options_.name.empty() ? std::string("async") : self->options_.name));
      self->run();
    });
  }

  const AsyncHttpClientOptions& options() const { return options_; }

  runtime::Future<HttpResponse> send(HttpRequest request) {
    auto transfer = std::make_shared<Transfer>();
    auto future = transfer->promise.future();
    try {
      checkRequest(request);
    } catch (...) {
      transfer->promise.setError(std::current_exception());
      return future;
    }
    transfer->request = std::move(request);
    transfer->maxBodyBytes = options_.maxBodyBytes;
    {
      std::lock_guard lock(mutex_);
      if (closing_) {
        transfer->promise.setException(transfer->errorOf(HttpError::Kind::cancelled, "the client is closed"));
        return future;
      }
      incoming_.push_back(transfer);
    }
    std::weak_ptr<EventLoop> weakLoop = weak_from_this();
    std::weak_ptr<Transfer> weakTransfer = transfer;
    transfer->promise.onCancel([weakLoop, weakTransfer] {
      auto loop = weakLoop.lock();
      auto cancelled = weakTransfer.lock();
      if (loop && cancelled) loop->cancel(cancelled);
    });
    curl_multi_wakeup(multi_);
    return future;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      closing_ = true;
    }
    curl_multi_wakeup(multi_);
  }

  void join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // closed from its own callback: the thread returns as soon as the callback does
    } else {
      thread_.join();
    }
  }

 private:
  void cancel(const std::shared_ptr<Transfer>& transfer) {
    {
      std::lock_guard lock(mutex_);
      cancelled_.push_back(transfer);
    }
    curl_multi_wakeup(multi_);
  }

  void run() {
    while (true) {
      std::vector<std::shared_ptr<Transfer>> incoming;
      std::vector<std::shared_ptr<Transfer>> cancelled;
      bool closing;
      {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancelled.swap(cancelled_);
        closing = closing_;
      }
      for (auto& transfer : incoming) begin(transfer);
      for (auto& transfer : cancelled) finish(transfer->easy, transfer->errorOf(HttpError::Kind::cancelled, "cancelled"));
      if (closing) break;

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) complete(message->easy_handle, message->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, checkSilence(), nullptr);
    }
    while (!active_.empty()) {
      finish(active_.begin()->first, active_.begin()->second->errorOf(HttpError::Kind::cancelled, "the client is closed"));
    }
  }

  void begin(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->promise.isDone()) return;  // cancelled before it left
    try {
      setUp(*transfer);
    } catch (...) {
      transfer->promise.setError(std::current_exception());
      return;
    }
    active_.emplace(transfer->easy, transfer);
    curl_multi_add_handle(multi_, transfer->easy);
  }

  void setUp(Transfer& transfer) {
    transfer.easy = curl_easy_init();
    if (!transfer.easy) throw std::runtime_error("Cannot create a libcurl handle");
    const HttpRequest& request = transfer.request;
    for (const auto& [name, value] : request.headers.entries()) {
      appendHeader(transfer.headers, value.empty() ? name + ";" : name + ": " + value);
    }
    if (sendsBody(request) && !request.headers.contains("Expect")) appendHeader(transfer.headers, "Expect:");
    CURL* easy = transfer.easy;
    setRequestOptions(easy, request, transfer.headers, options_.connectTimeout, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  }

  void complete(CURL* easy, CURLcode result) {
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    auto transfer = found->second;
    if (transfer->tooLarge) {
      finish(easy, transfer->errorOf(HttpError::Kind::tooLarge,
                                     "body over " + std::to_string(options_.maxBodyBytes) + " bytes"));
    } else if (result != CURLE_OK) {
      finish(easy, transfer->errorOf(curlErrorKind(result),
                                     transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(result)));
    } else if (!transfer->head.done()) {
      finish(easy, transfer->errorOf(HttpError::Kind::protocol, "the response ended before its head"));
    } else {
      remove(easy);
      transfer->promise.setValue(std::move(transfer->head.response()));
    }
  }

  void finish(CURL* easy, const HttpError& error) {
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    auto transfer = found->second;
    remove(easy);
    transfer->promise.setException(error);
  }

  void remove(CURL* easy) {
    curl_multi_remove_handle(multi_, easy);
    active_.erase(easy);
  }

  // Fails connected transfers that stayed silent for the read time-out; answers how long the loop may wait.
  int checkSilence() {
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    std::vector<CURL*> silent;
    for (const auto& [easy, transfer] : active_) {
      if (!transfer->connected) continue;
      auto left = options_.readTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->lastActivity);
      if (left <= std::chrono::milliseconds::zero()) {
        silent.push_back(easy);
      } else {
        wait = std::min(wait, left);
      }
    }
    for (CURL* easy : silent) {
      finish(easy, active_.at(easy)->errorOf(HttpError::Kind::timeout,
                                            "no data for " + std::to_string(options_.readTimeout.count()) + " ms"));
    }
    return static_cast<int>(std::clamp<long>(wait.count() + 1, 1, 1000));
  }

  const AsyncHttpClientOptions options_;
  CURLM* const multi_;
  std::thread thread_;

  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> incoming_;   // guarded by mutex_
  std::vector<std::shared_ptr<Transfer>> cancelled_;  // guarded by mutex_
  bool closing_ = false;                              // guarded by mutex_

  // Event thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
};

AsyncHttpClient::AsyncHttpClient(AsyncHttpClientOptions options) {
  initialiseCurlOnce();
  loop_ = std::make_shared<EventLoop>(std::move(options));
  loop_->start();
}

AsyncHttpClient::~AsyncHttpClient() {
  loop_->close();
  loop_->join();
}

runtime::Future<HttpResponse> AsyncHttpClient::send(HttpRequest request) {
  return loop_->send(std::move(request));
}

void AsyncHttpClient::close() {
  loop_->close();
}

const AsyncHttpClientOptions& AsyncHttpClient::options() const {
  return loop_->options();
}

runtime::Stream<std::string> bodyOf(std::shared_ptr<AsyncHttpClient> client, HttpRequest request) {
  return runtime::Stream<std::string>([client, request](const runtime::SinkPtr<std::string>& sink) {
    auto response = client->send(request);
    sink->subscription()->addTeardown([response] { response.cancel(); });
    response.onComplete([sink, method = request.method, uri = redactUri(request.uri)](const runtime::Future<HttpResponse>& done) {
      if (done.hasError()) {
        sink->error(done.error());
        return;
      }
      const auto& reply = done.get();
      if (reply.status < 200 || reply.status > 299) {
        sink->error(std::make_exception_ptr(HttpError(
            HttpError::Kind::protocol, method + " " + uri + " failed: HTTP status " + std::to_string(reply.status))));
        return;
      }
      sink->next(reply.body);
      sink->complete();
    });
  });
}

}  // namespace tavo::net
