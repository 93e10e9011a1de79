#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>

#include "net/curl_support.h"

namespace tavo::net {
namespace {

using Clock = std::chrono::steady_clock;

// What one request shares with libcurl's callbacks, which must not let exceptions through.
struct Exchange {
  const HttpRequest* request = nullptr;
  const HttpStreamHandler* handler = nullptr;
  const std::vector<std::shared_ptr<HttpResponseHook>>* hooks = nullptr;
  const core::Logger* logger = nullptr;
  std::string clientName;
  std::size_t maxBodyBytes = 0;

  ResponseHeadParser head;
  HttpResponse& response = head.response();
  bool declined = false;  // the handler wanted no more
  bool tooLarge = false;
  std::exception_ptr failure;
  bool connected = false;
  Clock::time_point lastActivity = Clock::now();

  bool headComplete() {
    if (logger->isEnabled(spdlog::level::debug)) {
      logger->debug("%s%s %s -> %d", clientName.empty() ? "" : (clientName + ": ").c_str(), request->method.c_str(),
                    redactUri(request->uri).c_str(), response.status);
    }
    try {
      for (const auto& hook : *hooks) hook->filter(*request, response);
      if (handler && handler->onHead && !handler->onHead(response)) declined = true;
    } catch (...) {
      failure = std::current_exception();
    }
    return !declined && !failure;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Exchange*>(user);
    self.lastActivity = Clock::now();
    if (self.head.addLine(std::string_view(data, size * count)) && !self.headComplete()) return 0;
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Exchange*>(user);
    std::string_view piece(data, size * count);
    self.lastActivity = Clock::now();
    if (self.handler) {
      try {
        if (self.handler->onBody && !self.handler->onBody(piece)) {
          self.declined = true;
          return 0;
        }
      } catch (...) {
        self.failure = std::current_exception();
        return 0;
      }
      return piece.size();
    }
    if (self.response.body.size() + piece.size() > self.maxBodyBytes) {
      self.tooLarge = true;
      return 0;
    }
    self.response.body.append(piece);
    return piece.size();
  }

  static int onConnected(void* user, char*, char*, int, int) {
    auto& self = *static_cast<Exchange*>(user);
    self.connected = true;
    self.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void append(const std::string& line) {
    auto* next = curl_slist_append(list, line.c_str());
    if (!next) throw std::bad_alloc();
    list = next;
  }
};

}  // namespace

// The multi handle, with its cache of open connections, serves one exchange after another. Each exchange gets an
// easy handle of its own: libcurl 7.88 keeps a pointer to the last stored header of a handle past its transfer,
// and an answer opening with a folded line would then write through it into freed memory.
struct HttpClient::Transfer {
  CURLM* multi = curl_multi_init();

  Transfer() {
    if (!multi) throw std::runtime_error("Cannot create a libcurl handle");
  }
  ~Transfer() { curl_multi_cleanup(multi); }
};

namespace {

struct EasyHandle {
  CURL* easy = curl_easy_init();

  EasyHandle() {
    if (!easy) throw std::runtime_error("Cannot create a libcurl handle");
  }
  ~EasyHandle() { curl_easy_cleanup(easy); }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  initialiseCurlOnce();
}

HttpClient::~HttpClient() = default;

void HttpClient::addRequestHook(std::shared_ptr<HttpRequestHook> hook) {
  std::lock_guard lock(mutex_);
  requestHooks_.push_back(std::move(hook));
}

void HttpClient::addResponseHook(std::shared_ptr<HttpResponseHook> hook) {
  std::lock_guard lock(mutex_);
  responseHooks_.push_back(std::move(hook));
}

HttpResponse HttpClient::send(HttpRequest request, std::stop_token stop) {
  return perform(std::move(request), nullptr, std::move(stop));
}

HttpResponse HttpClient::stream(HttpRequest request, const HttpStreamHandler& handler, std::stop_token stop) {
  return perform(std::move(request), &handler, std::move(stop));
}

std::unique_ptr<HttpClient::Transfer> HttpClient::takeTransfer() {
  std::lock_guard lock(mutex_);
  if (idleTransfers_.empty()) return std::make_unique<Transfer>();
  auto transfer = std::move(idleTransfers_.back());
  idleTransfers_.pop_back();
  return transfer;
}

void HttpClient::returnTransfer(std::unique_ptr<Transfer> transfer) {
  std::lock_guard lock(mutex_);
  if (idleTransfers_.size() < 4) idleTransfers_.push_back(std::move(transfer));
}

HttpResponse HttpClient::perform(HttpRequest request, const HttpStreamHandler* handler, std::stop_token stop) {
  std::vector<std::shared_ptr<HttpRequestHook>> requestHooks;
  std::vector<std::shared_ptr<HttpResponseHook>> responseHooks;
  {
    std::lock_guard lock(mutex_);
    requestHooks = requestHooks_;
    responseHooks = responseHooks_;
  }
  checkRequest(request);
  for (const auto& hook : requestHooks) hook->filter(request);
  checkRequest(request);

  auto errorOf = [&](HttpError::Kind kind, const std::string& cause) {
    return HttpError(kind, request.method + " " + redactUri(request.uri) + " failed: " + cause);
  };

  Exchange exchange;
  exchange.request = &request;
  exchange.handler = handler;
  exchange.hooks = &responseHooks;
  exchange.logger = &logger_;
  exchange.clientName = options_.name;
  exchange.maxBodyBytes = options_.maxBodyBytes;

  HeaderList headers;
  for (const auto& [name, value] : request.headers.entries()) {
    headers.append(value.empty() ? name + ";" : name + ": " + value);  // "Name:" alone would drop the header
  }
  if (sendsBody(request) && !request.headers.contains("Expect")) headers.append("Expect:");

  auto transfer = takeTransfer();
  char errorText[CURL_ERROR_SIZE] = {};  // outlives the handle that writes into it
  EasyHandle handle;
  CURL* easy = handle.easy;
  setRequestOptions(easy, request, headers.list, options_.connectTimeout, errorText);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options_.verifyTlsPeer ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options_.verifyTlsPeer ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);

  CURLcode result = CURLE_OK;
  std::optional<HttpError> error;
  curl_multi_add_handle(transfer->multi, easy);
  {
    std::stop_callback wake(stop, [multi = transfer->multi] { curl_multi_wakeup(multi); });
    for (bool done = false; !done;) {
      int running = 0;
      if (CURLMcode code = curl_multi_perform(transfer->multi, &running); code != CURLM_OK) {
        error = errorOf(HttpError::Kind::protocol, curl_multi_strerror(code));
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(transfer->multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      if (stop.stop_requested()) {
        error = errorOf(HttpError::Kind::cancelled, "cancelled");
        break;
      }
      auto silence = Clock::now() - exchange.lastActivity;
      if (exchange.connected && silence >= options_.readTimeout) {
        error =
            errorOf(HttpError::Kind::timeout, "no data for " + std::to_string(options_.readTimeout.count()) + " ms");
        break;
      }
      auto wait = exchange.connected
                      ? std::chrono::duration_cast<std::chrono::milliseconds>(options_.readTimeout - silence)
                      : std::chrono::milliseconds(1000);
      int events = 0;
      curl_multi_poll(transfer->multi, nullptr, 0, static_cast<int>(std::clamp<long>(wait.count() + 1, 1, 1000)),
                      &events);
      // Bytes came even when they make no whole header line yet (a peer that sends one a second): not silence.
      if (events > 0) exchange.lastActivity = Clock::now();
    }
  }
  curl_multi_remove_handle(transfer->multi, easy);
  returnTransfer(std::move(transfer));

  if (exchange.failure) std::rethrow_exception(exchange.failure);
  if (error) throw *error;
  if (exchange.declined) return std::move(exchange.response);
  if (exchange.tooLarge) {
    throw errorOf(HttpError::Kind::tooLarge, "body over " + std::to_string(options_.maxBodyBytes) + " bytes");
  }
  // libcurl refuses a header line over its limit as out of memory, which would send the user looking for RAM.
  if (result == CURLE_OUT_OF_MEMORY && !exchange.head.done()) {
    throw errorOf(HttpError::Kind::tooLarge,
                  "the answer's header was longer than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB");
  }
  if (result != CURLE_OK) {
    throw errorOf(curlErrorKind(result), errorText[0] ? errorText : curl_easy_strerror(result));
  }
  if (!exchange.head.done()) throw errorOf(HttpError::Kind::protocol, "the response ended before its head");
  return std::move(exchange.response);
}

}  // namespace tavo::net
