/*
 * Runs the HTTP requests of all clients on one shared event thread around a libcurl multi handle.
 * Callers only queue work under the mutex and wake the thread; it takes the queues over, starts,
 * cancels or closes transfers, drives libcurl and completes the promises. A transfer stays in
 * active_ from begin() until complete() or finish() removes it, and only the event thread touches
 * that map. A client must close its peer before it detaches from the loop, and the last detach
 * stops the thread.
 */
#include "net/async_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "net/curl_support.h"
#include "runtime/thread.h"

namespace tavo::net {
namespace {

using Clock = std::chrono::steady_clock;

// What one client's transfers share: its options, and whether it is closed.
struct PeerState {
  // Shared by the client and its transfers, so the options stay readable while a transfer is still
  // being wound up.
  explicit PeerState(AsyncHttpClientOptions options) : options(std::move(options)) {}
  const AsyncHttpClientOptions options;
  // Guarded by the loop's mutex, which lives in the loop, not here, so the analysis cannot check these.
  bool closing = false;
  // Set once the peer's transfers have been failed; close() waits for it.
  bool closedByLoop = false;  // none of its transfers is left
};

// One request from send() to its result. The event thread alone touches everything but `promise`.
struct Transfer {
  HttpRequest request;
  runtime::Promise<HttpResponse> promise;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  ResponseHeadParser head;
  std::shared_ptr<PeerState> peer;
  // onBody can stop a transfer only by a short count, which libcurl reports as a plain write
  // error. This flag lets complete() name the real cause.
  bool tooLarge = false;
  // The read time-out counts only from here on; until then libcurl's connect time-out applies.
  bool connected = false;
  Clock::time_point lastActivity = Clock::now();
  char errorText[CURL_ERROR_SIZE] = {};

  // The easy handle goes first because it still points to the header list. It must already have
  // left the multi handle, which remove() sees to.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  HttpError errorOf(HttpError::Kind kind, const std::string& cause) const {
    return HttpError(kind, request.method + " " + redactUri(request.uri) + " failed: " + cause);
  }

  // Any return value other than the full size would make libcurl abort the transfer.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    self.lastActivity = Clock::now();
    self.head.addLine(std::string_view(data, size * count));
    return size * count;
  }

  // The limit is checked before appending, so the body never exceeds it, and a body of exactly
  // maxBodyBytes passes. With a limit of 10 and 8 bytes held, a chunk of 3 is refused.
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    self.lastActivity = Clock::now();
    auto& body = self.head.response().body;
    if (body.size() + size * count > self.peer->options.maxBodyBytes) {
      self.tooLarge = true;
      return 0;
    }
    body.append(data, size * count);
    return size * count;
  }

  // libcurl calls this once a connection is ready and before the request goes out, for a reused
  // connection as well.
  static int onConnected(void* user, char*, char*, int, int) {
    auto& self = *static_cast<Transfer*>(user);
    self.connected = true;
    self.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }
};

// On failure libcurl leaves the old list untouched, and `list` still points to it, so the Transfer
// destructor frees it.
void appendHeader(curl_slist*& list, const std::string& line) {
  auto* next = curl_slist_append(list, line.c_str());
  if (!next) throw std::bad_alloc();
  list = next;
}

}  // namespace

struct AsyncHttpClient::Peer : PeerState {
  using PeerState::PeerState;
};

// One libcurl multi handle and one thread for every client of the process, so many cameras polled over HTTP
// hold one thread, not one each. Each transfer keeps its client's time-outs; closing a client fails its own
// transfers only. The thread holds the loop, so a client dropped from one of its own callbacks leaves the
// loop alive until the thread has returned; the loop stops when its last client goes.
class AsyncHttpClient::EventLoop : public std::enable_shared_from_this<EventLoop> {
 public:
  EventLoop() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("Cannot create a libcurl handle");
  }
  // run() has emptied active_ before it returns, so no easy handle is still attached.
  ~EventLoop() { curl_multi_cleanup(multi_); }

  // The process's running loop with one more client attached, started when there was none.
  static std::shared_ptr<EventLoop> attach() {
    // The mutex is held through the whole search and start, so two first clients cannot start two
    // loops. The weak pointer does not keep a loop alive, and a loop found while it is stopping
    // refuses in add(), whereupon a new one takes its place.
    static std::mutex sharedMutex;
    static std::weak_ptr<EventLoop> shared;
    std::lock_guard lock(sharedMutex);
    if (auto loop = shared.lock(); loop && loop->add()) return loop;
    auto loop = std::make_shared<EventLoop>();
    // Counts the client before the thread starts, so the new loop never runs without one.
    loop->add();
    loop->thread_ = runtime::Thread("http-events", [self = loop] { self->run(); });
    shared = loop;
    return loop;
  }

  // A request that fails its check is reported through the future, not thrown.
  runtime::Future<HttpResponse> send(const std::shared_ptr<PeerState>& peer, HttpRequest request) {
    auto transfer = std::make_shared<Transfer>();
    auto future = transfer->promise.future();
    try {
      checkRequest(request);
    } catch (...) {
      transfer->promise.setError(std::current_exception());
      return future;
    }
    transfer->request = std::move(request);
    transfer->peer = peer;
    {
      // The closing check and the queueing share one lock, so a request is either refused here or
      // queued ahead of the close, which then finds it.
      core::MutexLock lock(mutex_);
      if (peer->closing) {
        transfer->promise.setException(transfer->errorOf(HttpError::Kind::cancelled, "the client is closed"));
        return future;
      }
      incoming_.push_back(transfer);
    }
    // The callback is stored in the transfer's own promise, so a strong pointer to the transfer
    // would keep it alive in a cycle.
    std::weak_ptr<EventLoop> weakLoop = weak_from_this();
    std::weak_ptr<Transfer> weakTransfer = transfer;
    transfer->promise.onCancel([weakLoop, weakTransfer] {
      auto loop = weakLoop.lock();
      auto cancelled = weakTransfer.lock();
      if (loop && cancelled) loop->cancel(cancelled);
    });
    // Without the wake-up the request could wait up to a second for the poll to return.
    curl_multi_wakeup(multi_);
    return future;
  }

  // Fails the peer's transfers and refuses its new ones. With `wait`, off the event thread, returns once none
  // of its callbacks can run any more.
  void close(const std::shared_ptr<PeerState>& peer, bool wait) {
    core::MutexLock lock(mutex_);
    if (!peer->closing) {
      peer->closing = true;
      closingPeers_.push_back(peer);
      curl_multi_wakeup(multi_);
    }
    // Waiting on the event thread would deadlock, as that thread is the one to set closedByLoop. A
    // second close() that waits still waits, though the peer was already marked by the first.
    if (!wait || onEventThread()) return;
    // stopped_ ends the wait too, since no pass would serve the peer after the loop has left.
    lock.wait(peerClosed_, [&]() TAVO_REQUIRES(mutex_) { return peer->closedByLoop || stopped_; });
  }

  // The peer's client is gone (after close()). The last one stops the loop; off the event thread, waits for it.
  void detach() {
    {
      core::MutexLock lock(mutex_);
      if (--peers_ > 0) return;
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    // Joins without the mutex, which run() needs for its last steps.
    if (!onEventThread()) thread_.join();
  }

 private:
  // Refuses once the last client has left, because stopping is never undone.
  bool add() {
    core::MutexLock lock(mutex_);
    if (stopping_) return false;
    ++peers_;
    return true;
  }

  bool onEventThread() const { return eventThread_.load() == std::this_thread::get_id(); }

  // Runs on whichever thread cancels, so it only queues; the libcurl handles belong to the event
  // thread.
  void cancel(const std::shared_ptr<Transfer>& transfer) {
    {
      core::MutexLock lock(mutex_);
      cancelled_.push_back(transfer);
    }
    curl_multi_wakeup(multi_);
  }

  void run() {
    eventThread_ = std::this_thread::get_id();
    while (true) {
      std::vector<std::shared_ptr<Transfer>> incoming;
      std::vector<std::shared_ptr<Transfer>> cancelled;
      std::vector<std::shared_ptr<PeerState>> closing;
      bool stopping;
      {
        // Swapping the queues out keeps the lock short and lets the steps below take the mutex
        // themselves.
        core::MutexLock lock(mutex_);
        incoming.swap(incoming_);
        cancelled.swap(cancelled_);
        closing.swap(closingPeers_);
        stopping = stopping_;
      }
      // New transfers begin first, so that a cancel or close queued in the same pass finds them in
      // active_.
      for (auto& transfer : incoming) begin(transfer);
      // A transfer that never started has a null handle, for which finish() finds no entry. The
      // queue's strong pointer keeps a finished transfer's handle allocated, so its address cannot
      // meanwhile belong to another one.
      for (auto& transfer : cancelled)
        finish(transfer->easy, transfer->errorOf(HttpError::Kind::cancelled, "cancelled"));
      for (auto& peer : closing) closeTransfersOf(peer);
      if (stopping) break;

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      // complete() gets the handle and result as values, because removing the handle invalidates
      // the message.
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) complete(message->easy_handle, message->data.result);
      }
      // Silent transfers are failed before the poll starts, and the time left for the others
      // limits how long it sleeps.
      curl_multi_poll(multi_, nullptr, 0, checkSilence(), nullptr);
    }
    // Takes the first entry anew each time, because finish() erases it.
    while (!active_.empty()) {
      finish(active_.begin()->first,
             active_.begin()->second->errorOf(HttpError::Kind::cancelled, "the client is closed"));
    }
    core::MutexLock lock(mutex_);
    // Set only after the last transfer has failed, so a waiting close() returns when no callback
    // is left to run.
    stopped_ = true;
    peerClosed_.notify_all();
  }

  void closeTransfersOf(const std::shared_ptr<PeerState>& peer) {
    // Collected first, since finish() erases from the map being walked.
    std::vector<CURL*> owned;
    for (const auto& [easy, transfer] : active_) {
      if (transfer->peer == peer) owned.push_back(easy);
    }
    for (CURL* easy : owned) {
      finish(easy, active_.at(easy)->errorOf(HttpError::Kind::cancelled, "the client is closed"));
    }
    core::MutexLock lock(mutex_);
    peer->closedByLoop = true;
    peerClosed_.notify_all();
  }

  void begin(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->promise.isDone()) return;  // cancelled before it left
    bool closed;
    {
      core::MutexLock lock(mutex_);
      closed = transfer->peer->closing;
    }
    if (closed) {  // closed after send(): the close has yet to pass this loop
      transfer->promise.setException(transfer->errorOf(HttpError::Kind::cancelled, "the client is closed"));
      return;
    }
    try {
      // A failure here needs no removal: the transfer is not yet in active_, and its destructor
      // frees what was set up.
      setUp(*transfer);
    } catch (...) {
      transfer->promise.setError(std::current_exception());
      return;
    }
    active_.emplace(transfer->easy, transfer);
    curl_multi_add_handle(multi_, transfer->easy);
  }

  static void setUp(Transfer& transfer) {
    transfer.easy = curl_easy_init();
    if (!transfer.easy) throw std::runtime_error("Cannot create a libcurl handle");
    const HttpRequest& request = transfer.request;
    for (const auto& [name, value] : request.headers.entries()) {
      // libcurl sends a header with an empty value only when it is written with a semicolon:
      // "X-Empty;" goes out as "X-Empty:". With a colon and nothing after it, the header would be
      // dropped.
      appendHeader(transfer.headers, value.empty() ? name + ";" : name + ": " + value);
    }
    // That same rule is used on purpose here: the bare "Expect:" stops libcurl from adding
    // "Expect: 100-continue" and holding the body back for an answer.
    if (sendsBody(request) && !request.headers.contains("Expect")) appendHeader(transfer.headers, "Expect:");
    CURL* easy = transfer.easy;
    // libcurl keeps raw pointers to the transfer's error buffer, header list and callback data, so
    // the Transfer must not move or die while its handle is in use; active_ holds it.
    setRequestOptions(easy, request, transfer.headers, transfer.peer->options.connectTimeout, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  }

  // The order of the checks matters: an oversized body also arrives as a libcurl error, and
  // success alone does not prove that a full response head came.
  void complete(CURL* easy, CURLcode result) {
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    auto transfer = found->second;
    if (transfer->tooLarge) {
      finish(easy, transfer->errorOf(HttpError::Kind::tooLarge,
                                     "body over " + std::to_string(transfer->peer->options.maxBodyBytes) + " bytes"));
    } else if (result != CURLE_OK) {
      finish(easy, transfer->errorOf(curlErrorKind(result),
                                     transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(result)));
    } else if (!transfer->head.done()) {
      finish(easy, transfer->errorOf(HttpError::Kind::protocol, "the response ended before its head"));
    } else {
      // The transfer leaves the loop before its result is published; the local shared pointer
      // keeps it alive for that.
      remove(easy);
      transfer->promise.setValue(std::move(transfer->head.response()));
    }
  }

  // Does nothing for a handle no longer in active_, so a cancel that arrives after completion has
  // no effect.
  void finish(CURL* easy, const HttpError& error) {
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    auto transfer = found->second;
    remove(easy);
    transfer->promise.setException(error);
  }

  // The handle leaves the multi handle before the erase, which may drop the last reference and
  // clean the handle up.
  void remove(CURL* easy) {
    curl_multi_remove_handle(multi_, easy);
    active_.erase(easy);
  }

  // Fails connected transfers that stayed silent for their client's read time-out; answers how long the loop
  // may wait.
  int checkSilence() {
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    std::vector<CURL*> silent;
    for (const auto& [easy, transfer] : active_) {
      if (!transfer->connected) continue;
      auto readTimeout = transfer->peer->options.readTimeout;
      // With a read time-out of 5000 ms and 4800 ms of silence, 200 ms are left and the poll waits
      // at most 201 ms.
      auto left = readTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->lastActivity);
      if (left <= std::chrono::milliseconds::zero()) {
        silent.push_back(easy);
      } else {
        wait = std::min(wait, left);
      }
    }
    for (CURL* easy : silent) {
      const auto& transfer = *active_.at(easy);
      finish(easy,
             transfer.errorOf(HttpError::Kind::timeout,
                              "no data for " + std::to_string(transfer.peer->options.readTimeout.count()) + " ms"));
    }
    // The extra millisecond wakes the loop just past the deadline, and the clamp keeps the wait
    // between 1 and 1000 ms.
    return static_cast<int>(std::clamp<long>(wait.count() + 1, 1, 1000));
  }

  CURLM* const multi_;
  runtime::Thread thread_;
  std::atomic<std::thread::id> eventThread_{};  // set by the thread before it serves anyone

  core::Mutex mutex_;
  std::condition_variable peerClosed_;
  std::vector<std::shared_ptr<Transfer>> incoming_ TAVO_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Transfer>> cancelled_ TAVO_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<PeerState>> closingPeers_ TAVO_GUARDED_BY(mutex_);
  int peers_ TAVO_GUARDED_BY(mutex_) = 0;
  bool stopping_ TAVO_GUARDED_BY(mutex_) = false;
  bool stopped_ TAVO_GUARDED_BY(mutex_) = false;

  // Event thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
};

// libcurl is initialised before attach(), which may create the multi handle.
AsyncHttpClient::AsyncHttpClient(AsyncHttpClientOptions options) : peer_(std::make_shared<Peer>(std::move(options))) {
  initialiseCurlOnce();
  loop_ = EventLoop::attach();
}

// Off the event thread, close() returns only when none of this client's callbacks can run any
// more; only then is the client counted out.
AsyncHttpClient::~AsyncHttpClient() {
  loop_->close(peer_, true);
  loop_->detach();
}

runtime::Future<HttpResponse> AsyncHttpClient::send(HttpRequest request) {
  return loop_->send(peer_, std::move(request));
}

// Does not wait: pending requests fail shortly afterwards on the event thread.
void AsyncHttpClient::close() {
  loop_->close(peer_, false);
}

const AsyncHttpClientOptions& AsyncHttpClient::options() const {
  return peer_->options;
}

// The stream's function holds the client, so it lives at least as long as the stream can still
// start a request.
runtime::Stream<std::string> bodyOf(std::shared_ptr<AsyncHttpClient> client, HttpRequest request) {
  return runtime::Stream<std::string>([client, request](const runtime::SinkPtr<std::string>& sink) {
    auto response = client->send(request);
    // Ending the subscription cancels a request still under way.
    sink->subscription()->addTeardown([response] { response.cancel(); });
    response.onComplete([sink, method = request.method,
                         uri = redactUri(request.uri)](const runtime::Future<HttpResponse>& done) {
      if (done.hasError()) {
        sink->error(done.error());
        return;
      }
      const auto& reply = done.get();
      // Redirect statuses count as failures too: 204 passes, 304 gives an error.
      if (reply.status < 200 || reply.status > 299) {
        sink->error(std::make_exception_ptr(HttpError(
            HttpError::Kind::protocol, method + " " + uri + " failed: HTTP status " + std::to_string(reply.status))));
        return;
      }
      // The whole body goes out as one item, even when it is empty.
      sink->next(reply.body);
      sink->complete();
    });
  });
}

}  // namespace tavo::net
