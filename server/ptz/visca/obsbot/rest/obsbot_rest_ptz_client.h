#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "net/async_http_client.h"
#include "ptz/visca/obsbot/rest/obsbot_rest_dto.h"
#include "runtime/future.h"

namespace tavo::ptz::visca::obsbot {

// An answer of the camera with a status of 400 or more, or one the caller refuses.
class ObsbotHttpStatusError : public std::runtime_error {
 public:
  ObsbotHttpStatusError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The camera answers JSON without saying so: a body without a Content-Type is marked as JSON.
struct ObsbotJsonResponseFilter {
  static void apply(net::HttpResponse& response);
};

// The OBSBOT camera's HTTP interface under /camera/sdk: every request leaves at once, with 2 s to connect and
// 2 s to answer; a status of 400 or more fails it with ObsbotHttpStatusError, and reads fail for an answer
// without a body or not of the record's shape (std::invalid_argument). Safe from several threads.
class ObsbotRestPTZClient {
 public:
  static constexpr int kPort = 80;
  static constexpr std::chrono::milliseconds kTimeout{2000};

  // `baseUri` is "http://host:port"; production cameras are addressed by baseUriFor(host).
  explicit ObsbotRestPTZClient(std::string baseUri);
  ~ObsbotRestPTZClient();

  // "http://<host>:80" (an IPv6 address in brackets).
  static std::string baseUriFor(const std::string& host);

  runtime::Future<TrackMode> getFocusMode();
  // Releases the client's connections; later requests fail.
  void close();
  runtime::Future<FocusMotorPosition> getFocusMotorPosition();
  runtime::Future<TrackMode> getFocusTrackMode();
  runtime::Future<FocusWindowCenter> getFocusWindowCenter();
  runtime::Future<void> setFocusMode(const TrackMode& mode);
  runtime::Future<void> setFocusMotorPosition(const FocusMotorPosition& position);
  runtime::Future<void> setFocusTrackMode(const TrackMode& mode);
  runtime::Future<void> setFocusWindowCenter(const FocusWindowCenter& center);
  // The answer itself (any status below 400), for the caller's own check.
  runtime::Future<net::HttpResponse> setGimbalControl(const GimbalControlRequest& request);
  runtime::Future<net::HttpResponse> setZoom(const ZoomRequest& request);

  const std::string& baseUri() const { return baseUri_; }

 private:
  runtime::Future<net::HttpResponse> send(const std::string& method, const std::string& path,
                                          const std::optional<nlohmann::ordered_json>& body);
  template <class R>
  runtime::Future<R> read(const std::string& path);
  runtime::Future<void> put(const std::string& path, const nlohmann::ordered_json& body);

  const std::string baseUri_;
  const std::shared_ptr<net::AsyncHttpClient> http_;
};

}  // namespace tavo::ptz::visca::obsbot
