/*
 * Checks requests, fills libcurl easy handles from them, sorts libcurl's result codes into error
 * kinds and rebuilds response heads from raw lines. setRequestOptions() checks nothing itself, so
 * checkRequest() has to pass first. Only ResponseHeadParser keeps state between calls: a field
 * waits in pendingField_ until the next line shows whether it continues.
 */
#include "net/curl_support.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tavo::net {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are cut at the back only, where header lines carry them.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method)) throw std::invalid_argument("Invalid HTTP method: " + request.method);
  for (char c : request.uri) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      throw std::invalid_argument("Invalid character in URI " + redactUri(request.uri));
    }
  }
  for (const auto& [name, value] : request.headers.entries()) {
    if (!isToken(name)) throw std::invalid_argument("Invalid HTTP header name: " + name);
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. The
    // message names the header but leaves out its value.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw std::invalid_argument("Invalid character in the value of HTTP header " + name);
    }
  }
}

void initialiseCurlOnce() {
  // The static runs once even with several threads calling. A failure is remembered: later calls
  // throw again without a new attempt.
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!initialised) throw std::runtime_error("Cannot initialise libcurl");
}

HttpError::Kind curlErrorKind(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpError::Kind::connect;
    // Covers whatever is not listed, such as a body cut short. The kinds tooLarge and cancelled
    // never come from here.
    default:
      return HttpError::Kind::protocol;
  }
}

bool sendsBody(const HttpRequest& request) {
  return !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

void setRequestOptions(CURL* easy, const HttpRequest& request, curl_slist* headers,
                       std::chrono::milliseconds connectTimeout, char* errorText) {
  long connectMs = static_cast<long>(connectTimeout.count());
  curl_easy_setopt(easy, CURLOPT_URL, request.uri.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as its own default of 300 s, so zero or less becomes 1 ms.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? connectMs : 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // Keeps the method's name when a body is set below, since CURLOPT_POSTFIELDS by itself means
    // POST.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (sendsBody(request)) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    // With the size given, libcurl does not look for a terminating NUL, so binary bodies pass
    // whole.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
}

bool ResponseHeadParser::addLine(std::string_view line) {
  if (line.starts_with("HTTP/")) {  // a new head: an interim 1xx or the final one
    response_ = HttpResponse{};
    pendingField_.clear();
    done_ = false;
    auto blank = line.find(' ');
    if (blank != std::string_view::npos) {
      auto code = line.substr(blank + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), response_.status);
      // In "HTTP/1.1 200 OK" the blank is at 8, the code at 9 to 11 and the reason starts at 13.
      if (line.size() > blank + 5) response_.reason = std::string(trim(line.substr(blank + 5)));
    }
    return false;
  }
  if (done_) return false;  // trailers
  auto content = trim(line);
  if (content.empty()) {
    // The last field has no successor to push it out, so the blank line must store it before the
    // head counts as complete.
    takePendingField();
    // The blank line after a 100 leaves this false, and reading goes on with the next head.
    done_ = response_.status >= 200;
    return done_;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // a folded continuation line
    // "X: a" followed by " b" becomes "X: a b".
    if (!pendingField_.empty()) pendingField_ += ' ';
    pendingField_ += content;
    return false;
  }
  takePendingField();
  pendingField_ = content;
  return false;
}

void ResponseHeadParser::takePendingField() {
  std::string_view field = pendingField_;
  // Splits at the first colon, so "Host: a:80" keeps "a:80". Text without a colon, the empty
  // string included, adds no field.
  auto colon = field.find(':');
  if (colon != std::string_view::npos) {
    response_.headers.add(std::string(trim(field.substr(0, colon))), std::string(trim(field.substr(colon + 1))));
  }
  pendingField_.clear();
}

}  // namespace tavo::net
