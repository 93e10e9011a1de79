#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/async_http_client.h"
#include "net/http_client.h"
#include "runtime/stream.h"

namespace tavo::ptz::canon {

// A Canon PTZ camera's HTTP control interface: control requests whose query parameters set camera values,
// and the information stream on which the camera pushes its values as "key=value" lines.
class CanonPTZClient {
 public:
  using BodyHandler = std::function<void(std::string_view piece)>;

  virtual ~CanonPTZClient() = default;
  // POST /-wvhttp-01-/control.cgi with every entry as one query parameter; the reply body, at subscription.
  virtual runtime::Stream<std::string> control(const std::map<std::string, std::string>& parameters) = 0;
  // GET /-wvhttp-01-/info.cgi?item=..&type=..&interval=..: blocks while the stream lasts. `onOpen` runs once
  // the camera has answered, `onBody` with every piece of the body. Returns when the camera ends the stream
  // or `stop` is requested; throws when it cannot be opened or breaks.
  virtual void info(const std::string& item, const std::string& type, int interval, const std::function<void()>& onOpen,
                    const BodyHandler& onBody, std::stop_token stop) = 0;
  // Releases the connections; requests after it fail.
  virtual void close() = 0;
};

// The client over HTTP to "http://" + host, with 2 s connect and read time-outs for control requests; the
// information stream counts as broken after 5 s without a byte (the camera sends every 33 ms).
class HttpCanonPTZClient final : public CanonPTZClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{2000};
  static constexpr std::chrono::milliseconds kStreamSilence{5000};

  // Throws std::invalid_argument "Invalid camera host: " + host unless `host` is a bare host[:port].
  explicit HttpCanonPTZClient(const std::string& host);

  runtime::Stream<std::string> control(const std::map<std::string, std::string>& parameters) override;
  void info(const std::string& item, const std::string& type, int interval, const std::function<void()>& onOpen,
            const BodyHandler& onBody, std::stop_token stop) override;
  void close() override;

 private:
  const std::string baseAddress_;
  std::shared_ptr<net::AsyncHttpClient> control_;
  net::HttpClient stream_;
};

}  // namespace tavo::ptz::canon
