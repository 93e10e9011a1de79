#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "net/async_http_client.h"
#include "ptz/panasonic/panasonic_ptz_client.h"

namespace tavo::ptz::panasonic {

// A Panasonic camera's CGI over plain HTTP: GET <endpoint>?cmd=<text>&res=<n> with Accept
// "text/plain;charset=UTF-8"; the reply is the whole body, unchanged. Every request leaves at subscription on
// the client's own event thread, so ticks that do not wait for the previous answer never queue behind it.
// A status other than 2xx and every transport failure fail the stream.
class HttpPanasonicPTZClient final : public PanasonicPTZClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{2000};

  // `host` is a bare host[:port]; throws std::invalid_argument "Invalid camera host: " + host otherwise.
  // A readTimeout of zero leaves the client's default.
  explicit HttpPanasonicPTZClient(const std::string& host, std::chrono::milliseconds connectTimeout = kTimeout,
                                  std::chrono::milliseconds readTimeout = kTimeout);

  runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t res) override;
  runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t res) override;

  void close() override { http_->close(); }

  const std::string& baseAddress() const { return baseAddress_; }

 private:
  runtime::Stream<std::string> send(PanasonicPTZCommandEndpoint endpoint, const std::string& cmd, std::int32_t res);

  const std::string baseAddress_;
  // Shared with the requests in flight, so that the client may be dropped before they end.
  std::shared_ptr<net::AsyncHttpClient> http_;
};

}  // namespace tavo::ptz::panasonic
