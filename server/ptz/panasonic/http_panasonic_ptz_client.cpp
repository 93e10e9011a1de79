/*
 * Turns a camera command text into one HTTP GET and hands back the reply body as a stream. Both
 * public send methods meet in send() and differ only in the endpoint path; the base address and
 * the HTTP client are set once, at construction.
 */
#include "ptz/panasonic/http_panasonic_ptz_client.h"

#include "net/host_check.h"
#include "net/uri.h"

namespace tavo::ptz::panasonic {
namespace {

net::AsyncHttpClientOptions optionsFor(const std::string& host, std::chrono::milliseconds connectTimeout,
                                       std::chrono::milliseconds readTimeout) {
  net::AsyncHttpClientOptions options;
  options.connectTimeout = connectTimeout;
  if (readTimeout.count() > 0) options.readTimeout = readTimeout;
  options.maxBodyBytes = 64 * 1024;
  options.name = "panasonic-" + host;
  return options;
}

}  // namespace

// baseAddress_ is declared before http_, so a refused host throws before the HTTP client is made.
HttpPanasonicPTZClient::HttpPanasonicPTZClient(const std::string& host, std::chrono::milliseconds connectTimeout,
                                               std::chrono::milliseconds readTimeout)
    : baseAddress_("http://" + net::requireCameraHost(host)),
      http_(std::make_shared<net::AsyncHttpClient>(optionsFor(host, connectTimeout, readTimeout))) {}

runtime::Stream<std::string> HttpPanasonicPTZClient::sendCamCommand(const std::string& cmd, std::int32_t res) {
  return send(PanasonicPTZCommandEndpoint::CAM, cmd, res);
}

runtime::Stream<std::string> HttpPanasonicPTZClient::sendPtzCommand(const std::string& cmd, std::int32_t res) {
  return send(PanasonicPTZCommandEndpoint::PTZ, cmd, res);
}

runtime::Stream<std::string> HttpPanasonicPTZClient::send(PanasonicPTZCommandEndpoint endpoint, const std::string& cmd,
                                                          std::int32_t res) {
  net::HttpRequest request;
  // Encoding keeps a command such as "#APC" whole: a bare # would begin the URI fragment and a
  // bare & another parameter. With res 1 it leaves as cmd=%23APC&res=1.
  request.uri = baseAddress_ + std::string(pathOf(endpoint)) + "?cmd=" + net::encodeQueryComponent(cmd) +
                "&res=" + std::to_string(res);
  request.headers.add("Accept", "text/plain;charset=UTF-8");
  return net::bodyOf(http_, std::move(request));
}

}  // namespace tavo::ptz::panasonic
