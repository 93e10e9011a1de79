#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging.h"
#include "net/http_hooks.h"
#include "net/http_message.h"

namespace tavo::net {

// A request that did not complete: no connection, a silent peer, a cancellation, a body over the limit or a
// broken exchange. The message names the request (without user information) and the cause.
class HttpError : public std::runtime_error {
 public:
  enum class Kind { connect, timeout, cancelled, tooLarge, protocol };

  HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{5000};
  // The longest the peer may stay silent once connected, before the head and between pieces of the body.
  std::chrono::milliseconds readTimeout{10000};
  // The most a buffered send() keeps of a body; streamed bodies have no limit.
  std::size_t maxBodyBytes = 64u * 1024 * 1024;
  bool verifyTlsPeer = true;
  // Follows redirects (at most 10), to http and https addresses only.
  bool followRedirects = false;
  // Named in log lines, a device id for example.
  std::string name;
};

// How a streamed response reaches its caller. Either function may return false to end the transfer early,
// which is no error; an exception ends it and reaches the caller of stream().
struct HttpStreamHandler {
  // Once the head is in and the response hooks have seen it.
  std::function<bool(const HttpResponse& head)> onHead;
  // Each piece of the body as it arrives.
  std::function<bool(std::string_view piece)> onBody;
};

// The outgoing HTTP client of one peer (a camera, the analytics service), on libcurl: per-client time-outs,
// request and response hooks run for every request in the order they were added, buffered and streamed
// bodies, cancellation from another thread. Requests may run on several threads at once. Redirects are not
// followed; user information in a URI goes out as Basic credentials unless a hook sets Authorization.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void addRequestHook(std::shared_ptr<HttpRequestHook> hook);
  void addResponseHook(std::shared_ptr<HttpResponseHook> hook);

  // Sends the request and reads the whole response. Any status is a response, not an error. Throws HttpError,
  // std::invalid_argument for a request that cannot be sent as given (a line break in a header), or what a
  // hook throws.
  HttpResponse send(HttpRequest request, std::stop_token stop = {});

  // Sends the request and hands the body to `handler` as it arrives (an endless multipart stream, say) until
  // the peer ends it, the handler declines more, or `stop` is requested (HttpError cancelled, at once).
  // Returns the head.
  HttpResponse stream(HttpRequest request, const HttpStreamHandler& handler, std::stop_token stop = {});

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Transfer;

  HttpResponse perform(HttpRequest request, const HttpStreamHandler* handler, std::stop_token stop);
  std::unique_ptr<Transfer> takeTransfer();
  void returnTransfer(std::unique_ptr<Transfer> transfer);

  const HttpClientOptions options_;
  core::Logger logger_{"tavo.net"};
  std::mutex mutex_;
  std::vector<std::shared_ptr<HttpRequestHook>> requestHooks_;
  std::vector<std::shared_ptr<HttpResponseHook>> responseHooks_;
  std::vector<std::unique_ptr<Transfer>> idleTransfers_;  // keep their connections for the next request
};

}  // namespace tavo::net
