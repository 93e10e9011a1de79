#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "net/http_client.h"
#include "net/http_message.h"

namespace tavo::net {

// What the HTTP clients on libcurl share: request checks, libcurl's one global set-up, the reading of response
// heads and the kinds of libcurl's failures.

// Throws std::invalid_argument for a request that cannot be sent as given: a method that is no token, a blank
// or control character in the URI, a header name that is no token or a line break or NUL in a header value
// (which would let a camera name or a user name start headers of its own).
void checkRequest(const HttpRequest& request);

void initialiseCurlOnce();

HttpError::Kind curlErrorKind(CURLcode result);

// Whether libcurl sends a body for `request` (any body, and always for POST, PUT and PATCH).
bool sendsBody(const HttpRequest& request);

// Sets what every transfer of `request` needs on `easy`: URI (http and https only), method, header list,
// body, connect time-out and the buffer of libcurl's error text. `headers`, `errorText` and the request must
// outlive the transfer.
void setRequestOptions(CURL* easy, const HttpRequest& request, curl_slist* headers,
                       std::chrono::milliseconds connectTimeout, char* errorText);

// Builds a response head from the header lines libcurl hands over one by one: status line, fields (folded
// continuation lines joined), the blank line. An interim 1xx head is dropped when the next head begins; lines
// after the final head (trailers) are ignored. Used by both HTTP clients.
class ResponseHeadParser {
 public:
  // True when `line` completed the final head.
  bool addLine(std::string_view line);
  bool done() const { return done_; }
  // The head so far; the clients append the body to it.
  HttpResponse& response() { return response_; }

 private:
  void takePendingField();

  HttpResponse response_;
  std::string pendingField_;
  bool done_ = false;
};

}  // namespace tavo::net
