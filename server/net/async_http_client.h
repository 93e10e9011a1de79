#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/http_client.h"
#include "net/http_message.h"
#include "runtime/future.h"
#include "runtime/stream.h"

namespace tavo::net {

struct AsyncHttpClientOptions {
  std::chrono::milliseconds connectTimeout{5000};
  // The longest the peer may stay silent once connected, before the head and between pieces of the body.
  std::chrono::milliseconds readTimeout{10000};
  std::size_t maxBodyBytes = 1024 * 1024;
  // Names the peer, a device id for example.
  std::string name;
};

// The outgoing HTTP client of one peer for requests that are not awaited: cameras driven by periodic ticks
// that start a request each time without waiting for the previous one. One event thread ("http-events") runs
// the requests of every client of the process on libcurl's multi interface, so a request leaves when send() is
// called, never behind another one's time-out, and ten cameras hold one thread. Results complete on the event
// thread: their callbacks must not block, or every client waits (hop to an executor with via() for slow work).
// send() and close() may be called from any thread, the callbacks included.
class AsyncHttpClient {
 public:
  explicit AsyncHttpClient(AsyncHttpClientOptions options = {});
  // close(), then, unless called from the event thread, waits until none of its callbacks can run.
  ~AsyncHttpClient();

  AsyncHttpClient(const AsyncHttpClient&) = delete;
  AsyncHttpClient& operator=(const AsyncHttpClient&) = delete;

  // Starts the request now. The future holds the whole response, any status, or fails with HttpError (no
  // connection, a silent peer, a body over the limit, a broken exchange, the client closed) or with
  // std::invalid_argument for a request that cannot be sent as given. Cancelling it aborts the request.
  runtime::Future<HttpResponse> send(HttpRequest request);

  // Fails every request in flight with HttpError cancelled and refuses new ones the same way.
  void close();

  const AsyncHttpClientOptions& options() const;

 private:
  class EventLoop;
  struct Peer;
  std::shared_ptr<Peer> peer_;
  std::shared_ptr<EventLoop> loop_;
};

// The body of a 2xx response to `request` as a single-value stream: the request leaves at each subscription
// and cancelling the subscription aborts it; another status fails the stream with an HttpError naming it.
runtime::Stream<std::string> bodyOf(std::shared_ptr<AsyncHttpClient> client, HttpRequest request);

}  // namespace tavo::net
