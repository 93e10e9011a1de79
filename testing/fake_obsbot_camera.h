#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

class FakeViscaCamera;

// An OBSBOT camera's HTTP interface on 127.0.0.1:<free port> (or a given address and port). GET of
// /camera/sdk/image/af/{mode,motorposition,trackmode,windowcenter} answers a settable body ({"mode":"afc"},
// {"position":46}, {"mode":"face"}, {"x":0.5,"y":0.5} at first), which a PUT of the same path replaces; POST
// /camera/sdk/ptz/gimbalcontrol and PUT /camera/sdk/ptz/zoom answer a settable status (204 at first) after a
// settable delay. Answers carry no Content-Type unless one is set; every request is recorded.
class FakeObsbotCamera {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> contentType;
    std::string body;
    Clock::time_point at;
  };

  struct Movement {
    int status = 204;
    std::chrono::milliseconds delay{0};
  };

  explicit FakeObsbotCamera(std::string address = "127.0.0.1", int port = 0);
  ~FakeObsbotCamera();
  FakeObsbotCamera(const FakeObsbotCamera&) = delete;
  FakeObsbotCamera& operator=(const FakeObsbotCamera&) = delete;

  // "http://127.0.0.1:<port>", the base a client of it is given.
  std::string baseUri() const;
  int port() const;

  // The body a GET of one af resource ("mode", "motorposition", "trackmode", "windowcenter") answers.
  void setFocusAnswer(const std::string& resource, std::string body);
  std::string focusAnswer(const std::string& resource) const;
  void setMovement(Movement movement);
  // Accepted gimbal requests drive this VISCA fake's moving axes: yaw lowers its pan, pitch raises its tilt,
  // both steps truncated to integers (none: the gimbal moves nothing).
  void moveAxesOf(FakeViscaCamera* camera);
  // A Content-Type for every answer (none: no header).
  void setContentType(std::optional<std::string> type);

  std::vector<Request> requests() const;
  // "PUT /camera/sdk/image/af/mode {"mode":"mf"}" for each request.
  std::vector<std::string> lines() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  void clearRequests();

 private:
  void handle(const net::test_support::ReceivedRequest& request, net::test_support::LoopbackTestServer::Connection&);
  void driveAxesLocked(const std::string& body);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::string> focus_;
  Movement movement_;
  FakeViscaCamera* axes_ = nullptr;
  std::optional<std::string> contentType_;
  std::vector<Request> requests_;
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
};

}  // namespace tavo::testing
