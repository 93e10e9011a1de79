/*
 * Carries control requests and the information stream over HTTP through two separate clients,
 * because their timing differs: control replies are short and must come soon, while the stream
 * stays open. control() builds its address from the parameter map and returns the reply as a
 * stream. info() blocks its caller, checks the status before reporting the stream open, then
 * passes body pieces on as they arrive.
 */
#include "ptz/canon/canon_ptz_client.h"

#include "net/host_check.h"
#include "net/uri.h"

namespace tavo::ptz::canon {
namespace {

net::AsyncHttpClientOptions controlOptions(const std::string& host) {
  net::AsyncHttpClientOptions options;
  options.connectTimeout = HttpCanonPTZClient::kTimeout;
  options.readTimeout = HttpCanonPTZClient::kTimeout;
  options.maxBodyBytes = 64 * 1024;
  options.name = "canon-" + host;
  return options;
}

net::HttpClientOptions streamOptions(const std::string& host) {
  net::HttpClientOptions options;
  options.connectTimeout = HttpCanonPTZClient::kTimeout;
  options.readTimeout = HttpCanonPTZClient::kStreamSilence;
  options.name = "canon-" + host;
  return options;
}

net::HttpError statusError(const std::string& method, const std::string& uri, int status) {
  return net::HttpError(net::HttpError::Kind::protocol,
                        method + " " + uri + " failed: HTTP status " + std::to_string(status));
}

}  // namespace

// The host is checked while the first member is built, so a bad one throws before either HTTP
// client exists.
HttpCanonPTZClient::HttpCanonPTZClient(const std::string& host)
    : baseAddress_("http://" + net::requireCameraHost(host)),
      control_(std::make_shared<net::AsyncHttpClient>(controlOptions(host))),
      stream_(streamOptions(host)) {}

runtime::Stream<std::string> HttpCanonPTZClient::control(const std::map<std::string, std::string>& parameters) {
  net::HttpRequest request;
  request.method = "POST";
  request.uri = baseAddress_ + "/-wvhttp-01-/control.cgi";
  // The first parameter follows '?', the later ones '&', in the map's key order:
  // "?c.1.pan=right&c.1.pan.speed.ratio=500".
  char separator = '?';
  for (const auto& [key, value] : parameters) {
    request.uri += separator + net::encodeQueryComponent(key) + "=" + net::encodeQueryComponent(value);
    separator = '&';
  }
  request.headers.add("Accept", "text/plain;charset=UTF-8");
  return net::bodyOf(control_, std::move(request));
}

void HttpCanonPTZClient::info(const std::string& item, const std::string& type, int interval,
                              const std::function<void()>& onOpen, const BodyHandler& onBody, std::stop_token stop) {
  net::HttpRequest request;
  request.uri = baseAddress_ + "/-wvhttp-01-/info.cgi?item=" + net::encodeQueryComponent(item) +
                "&type=" + net::encodeQueryComponent(type) + "&interval=" + std::to_string(interval);
  request.headers.add("Accept", "multipart/x-mixed-replace;boundary=boundary");
  net::HttpStreamHandler handler;
  handler.onHead = [&](const net::HttpResponse& head) {
    // An error status throws before onOpen runs, so a refused stream never counts as connected.
    if (head.status < 200 || head.status > 299) throw statusError("GET", request.uri, head.status);
    onOpen();
    return true;
  };
  // Pieces are passed on as received and may end in the middle of a line; the receiver has to join
  // them.
  handler.onBody = [&](std::string_view piece) {
    onBody(piece);
    return true;
  };
  stream_.stream(request, handler, std::move(stop));
}

void HttpCanonPTZClient::close() {
  // Only the control client is closed here; a stream under way is ended by its stop token.
  control_->close();
}

}  // namespace tavo::ptz::canon
