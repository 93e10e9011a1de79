#pragma once

#include "net/http_message.h"

namespace tavo::net {

// Sees every request of one HTTP client once its URI, method and headers are final, just before it is sent;
// may set headers (credentials, a referer). An exception leaves the request unsent and reaches the caller.
class HttpRequestHook {
 public:
  virtual ~HttpRequestHook() = default;
  virtual void filter(HttpRequest& request) = 0;
};

// Sees each response of one HTTP client (status and headers, before the body) together with its request,
// before the caller does; learns from it (an authentication challenge). An exception fails the request.
class HttpResponseHook {
 public:
  virtual ~HttpResponseHook() = default;
  virtual void filter(const HttpRequest& request, const HttpResponse& response) = 0;
};

}  // namespace tavo::net
