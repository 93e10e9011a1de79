#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/async_http_client.h"
#include "net/digest_auth_filter.h"
#include "runtime/future.h"

namespace tavo::ptz::sony {

// The camera answered with an error status (400 and above).
class SonyCGIStatusError : public std::runtime_error {
 public:
  SonyCGIStatusError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The HTTP side of one Sony camera's CGI: GET requests to "http://<host>" with the camera's Referer and Digest
// authentication (the filter answers a challenge on the next request; a 401 reaches the caller). Requests leave
// at once and never wait behind each other; results complete on the client's event thread.
class SonyCGIClient {
 public:
  struct Options {
    std::string host;  // "name", "10.0.0.9:8080", "[fe80::1]"
    std::string user{};
    std::string password{};
    std::chrono::milliseconds timeout{2000};  // connecting, and each silence after
  };

  // Throws std::invalid_argument "Invalid camera host: " + host for anything but host[:port].
  explicit SonyCGIClient(Options options);

  // The body of /command/inquiry.cgi?inq=<inq>.
  runtime::Future<std::string> inquire(const std::string& inq);
  // The body of /command/<cgi>.cgi with the parameters.
  runtime::Future<std::string> set(const std::string& cgi, const std::map<std::string, std::string>& params);

  const std::string& host() const { return host_; }

 private:
  runtime::Future<std::string> get(const std::string& pathAndQuery);

  const std::string host_;
  const std::shared_ptr<net::DigestAuthFilter> digest_;
  net::AsyncHttpClient http_;
};

}  // namespace tavo::ptz::sony
