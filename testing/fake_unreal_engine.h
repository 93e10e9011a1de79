#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

// Unreal Engine's remote-control interface on 127.0.0.1 for a scene with the first-person character: property
// reads of the camera's field of view and pitch and the capsule's yaw, and calls of the character's
// updateVelocities and updateZoomSpeed (with parameters) and returnToHome (without), answered 200 {}
// (returnToHome with the home status). Anything else is answered 400. Every request is kept, with its time.
class FakeUnrealEngine {
 public:
  struct Request {
    std::int64_t nanos = 0;  // steady clock
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
  };

  explicit FakeUnrealEngine(std::uint16_t port = 0, std::function<void(const Request&)> record = {});
  ~FakeUnrealEngine();
  FakeUnrealEngine(const FakeUnrealEngine&) = delete;
  FakeUnrealEngine& operator=(const FakeUnrealEngine&) = delete;

  int port() const;

  // Degrees.
  void setFieldOfView(double degrees) { fov_.store(degrees); }
  void setYaw(double degrees) { yaw_.store(degrees); }
  void setPitch(double degrees) { pitch_.store(degrees); }
  void setHomeStatus(int status) { homeStatus_.store(status); }

  std::vector<Request> requests() const;
  void clearRequests();

 private:
  void serve(const net::test_support::ReceivedRequest& received,
             net::test_support::LoopbackTestServer::Connection& connection);
  // The status and body of the answer.
  std::pair<int, std::string> answer(const net::test_support::ReceivedRequest& received) const;

  std::function<void(const Request&)> record_;
  std::atomic<double> fov_{90.0};
  std::atomic<double> yaw_{10.0};
  std::atomic<double> pitch_{5.0};
  std::atomic<int> homeStatus_{200};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;  // last: its threads use the fields above
};

}  // namespace tavo::testing
