/*
 * Sends the camera's HTTP requests and turns the answers into typed values or errors. Everything
 * passes through send(), which adds the base path and fails on statuses from 400; read() adds JSON
 * parsing for the getters and put() drops the answer for the setters. The calls return futures, so
 * failures of the exchange reach the caller there.
 */
#include "ptz/visca/obsbot/rest/obsbot_rest_ptz_client.h"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

namespace tavo::ptz::visca::obsbot {

namespace {

constexpr const char* kBasePath = "/camera/sdk";

}  // namespace

// Fills in the type only where a body came without one. A type the camera did state is kept, and
// an empty answer stays without.
void ObsbotJsonResponseFilter::apply(net::HttpResponse& response) {
  if (!response.body.empty() && !response.headers.contains("Content-Type")) {
    response.headers.set("Content-Type", "application/json");
  }
}

ObsbotRestPTZClient::ObsbotRestPTZClient(std::string baseUri)
    : baseUri_(std::move(baseUri)),
      http_(std::make_shared<net::AsyncHttpClient>(
          net::AsyncHttpClientOptions{.connectTimeout = kTimeout, .readTimeout = kTimeout, .name = "obsbot"})) {}

ObsbotRestPTZClient::~ObsbotRestPTZClient() {
  http_->close();
}

std::string ObsbotRestPTZClient::baseUriFor(const std::string& host) {
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address(host, error);
  // An IPv6 literal needs brackets, or its colons would run into the port. A host name does not
  // parse as an address; the error code catches that without an exception and the name is used as
  // it is.
  bool v6 = !error && address.is_v6();
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(kPort);
}

void ObsbotRestPTZClient::close() {
  http_->close();
}

runtime::Future<net::HttpResponse> ObsbotRestPTZClient::send(const std::string& method, const std::string& path,
                                                             const std::optional<nlohmann::ordered_json>& body) {
  net::HttpRequest request;
  request.method = method;
  request.uri = baseUri_ + kBasePath + path;
  if (body) {
    request.headers.set("Content-Type", "application/json");
    request.body = body->dump();
  }
  // Captured by value below, because the answer arrives after this method has returned and its
  // arguments may be gone.
  auto label = method + " " + path;
  return http_->send(std::move(request)).then([label](net::HttpResponse response) {
    // A lower status, 302 included, is handed on as a normal response. setGimbalControl() and
    // setZoom() return it whole, so their callers can judge it.
    if (response.status >= 400) {
      throw ObsbotHttpStatusError(response.status,
                                  "OBSBOT " + label + " failed with status " + std::to_string(response.status));
    }
    ObsbotJsonResponseFilter::apply(response);
    return response;
  });
}

template <class R>
runtime::Future<R> ObsbotRestPTZClient::read(const std::string& path) {
  // R needs a static fromJson(), whose exceptions for wrong types fail the future just like the
  // two checks here.
  return send("GET", path, std::nullopt).then([path](const net::HttpResponse& response) {
    if (response.body.empty()) throw std::invalid_argument("OBSBOT " + path + " answered without a body");
    // The false turns off the parser's own exceptions, so the error thrown next can name the path
    // and show the body.
    auto json = nlohmann::json::parse(response.body, nullptr, false);
    if (json.is_discarded()) throw std::invalid_argument("OBSBOT " + path + " answered no JSON: " + response.body);
    return R::fromJson(json);
  });
}

// Waits for the answer and checks its status through send(), but ignores any body.
runtime::Future<void> ObsbotRestPTZClient::put(const std::string& path, const nlohmann::ordered_json& body) {
  return send("PUT", path, body).then([](const net::HttpResponse&) {});
}

runtime::Future<TrackMode> ObsbotRestPTZClient::getFocusMode() {
  return read<TrackMode>("/image/af/mode");
}
runtime::Future<FocusMotorPosition> ObsbotRestPTZClient::getFocusMotorPosition() {
  return read<FocusMotorPosition>("/image/af/motorposition");
}
runtime::Future<TrackMode> ObsbotRestPTZClient::getFocusTrackMode() {
  return read<TrackMode>("/image/af/trackmode");
}
runtime::Future<FocusWindowCenter> ObsbotRestPTZClient::getFocusWindowCenter() {
  return read<FocusWindowCenter>("/image/af/windowcenter");
}
runtime::Future<void> ObsbotRestPTZClient::setFocusMode(const TrackMode& mode) {
  return put("/image/af/mode", mode.toJson());
}
runtime::Future<void> ObsbotRestPTZClient::setFocusMotorPosition(const FocusMotorPosition& position) {
  return put("/image/af/motorposition", position.toJson());
}
runtime::Future<void> ObsbotRestPTZClient::setFocusTrackMode(const TrackMode& mode) {
  return put("/image/af/trackmode", mode.toJson());
}
runtime::Future<void> ObsbotRestPTZClient::setFocusWindowCenter(const FocusWindowCenter& center) {
  return put("/image/af/windowcenter", center.toJson());
}
runtime::Future<net::HttpResponse> ObsbotRestPTZClient::setGimbalControl(const GimbalControlRequest& request) {
  return send("POST", "/ptz/gimbalcontrol", request.toJson());
}
runtime::Future<net::HttpResponse> ObsbotRestPTZClient::setZoom(const ZoomRequest& request) {
  return send("PUT", "/ptz/zoom", request.toJson());
}

}  // namespace tavo::ptz::visca::obsbot
