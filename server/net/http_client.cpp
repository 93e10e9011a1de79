#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>

namespace tavo::net {
namespace {

using Clock = std::chrono::steady_clock;

bool isTokenChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// A line break or NUL would let a header value (a camera name, a user name) start headers of its own.
void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method)) throw std::invalid_argument("Invalid HTTP method: " + request.method);
  for (char c : request.uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      throw std::invalid_argument("Invalid character in URI " + redactUri(request.uri));
    }
  }
  for (const auto& [name, value] : request.headers.entries()) {
    if (!isToken(name)) throw std::invalid_argument("Invalid HTTP header name: " + name);
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw std::invalid_argument("Invalid character in the value of HTTP header " + name);
    }
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

void initialiseCurlOnce() {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!initialised) throw std::runtime_error("Cannot initialise libcurl");
}

// What one request shares with libcurl's callbacks, which must not let exceptions through.
struct Exchange {
  const HttpRequest* request = nullptr;
  const HttpStreamHandler* handler = nullptr;
  const std::vector<std::shared_ptr<HttpResponseHook>>* hooks = nullptr;
  const core::Logger* logger = nullptr;
  std::string clientName;
  std::size_t maxBodyBytes = 0;

  HttpResponse response;
  std::string pendingHeader;
  bool headDone = false;
  bool declined = false;  // the handler wanted no more
  bool tooLarge = false;
  std::exception_ptr failure;
  bool connected = false;
  Clock::time_point lastActivity = Clock::now();

  bool headComplete() {
    headDone = true;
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
    std::string_view line(data, size * count);
    self.lastActivity = Clock::now();
    if (line.starts_with("HTTP/")) {  // a new head: an interim 1xx or the final one
      self.response = HttpResponse{};
      self.pendingHeader.clear();
      self.headDone = false;
      auto blank = line.find(' ');
      if (blank != std::string_view::npos) {
        auto code = line.substr(blank + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), self.response.status);
        if (line.size() > blank + 5) self.response.reason = std::string(trim(line.substr(blank + 5)));
      }
      return size * count;
    }
    if (self.headDone) return size * count;  // trailers
    auto content = trim(line);
    if (content.empty()) {
      self.takePendingHeader();
      if (self.response.status >= 200 && !self.headComplete()) return 0;
      return size * count;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // a folded continuation line
      if (!self.pendingHeader.empty()) self.pendingHeader += ' ';
      self.pendingHeader += content;
      return size * count;
    }
    self.takePendingHeader();
    self.pendingHeader = content;
    return size * count;
  }

  void takePendingHeader() {
    std::string_view header = pendingHeader;
    auto colon = header.find(':');
    if (colon != std::string_view::npos) {
      response.headers.add(std::string(trim(header.substr(0, colon))), std::string(trim(header.substr(colon + 1))));
    }
    pendingHeader.clear();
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
  bool hasBody =
      !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (hasBody && !request.headers.contains("Expect")) headers.append("Expect:");

  auto transfer = takeTransfer();
  char errorText[CURL_ERROR_SIZE] = {};  // outlives the handle that writes into it
  EasyHandle handle;
  CURL* easy = handle.easy;
  long connectMs = static_cast<long>(options_.connectTimeout.count());
  curl_easy_setopt(easy, CURLOPT_URL, request.uri.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? connectMs : 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options_.verifyTlsPeer ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options_.verifyTlsPeer ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (hasBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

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
      curl_multi_poll(transfer->multi, nullptr, 0, static_cast<int>(std::clamp<long>(wait.count() + 1, 1, 1000)),
                      nullptr);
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
  if (result != CURLE_OK) {
    std::string cause = errorText[0] ? errorText : curl_easy_strerror(result);
    switch (result) {
      case CURLE_OPERATION_TIMEDOUT:
        throw errorOf(HttpError::Kind::timeout, cause);
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
        throw errorOf(HttpError::Kind::connect, cause);
      default:
        throw errorOf(HttpError::Kind::protocol, cause);
    }
  }
  if (!exchange.headDone) throw errorOf(HttpError::Kind::protocol, "the response ended before its head");
  return std::move(exchange.response);
}

}  // namespace tavo::net
