#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

// A Canon PTZ camera's HTTP interface on 127.0.0.1:<free port>: POST /-wvhttp-01-/control.cgi?<key>=<value>&...
// answered 200 text/plain "OK" (numbers set its position, direction words drive it), and
// GET /-wvhttp-01-/info.cgi?item=c&type=stream&interval=33, a multipart/x-mixed-replace stream with boundary
// "boundary" that sends its values as "key=value" lines every 33 ms. Knobs make it answer late or with
// another status, write the lines in other forms, add or leave out lines, end the stream, stall or refuse
// connections. Every request is recorded with its time.
class FakeCanonCamera {
 public:
  using Clock = std::chrono::steady_clock;
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method;
    std::string path;
    Parameters parameters;  // decoded, in order
    std::optional<std::string> accept;
    Clock::time_point at;
  };

  struct RawState {
    std::int32_t pan = 0;       // hundredths of a degree
    std::int32_t tilt = 0;
    std::int32_t zoom = 6000;   // horizontal field of view, hundredths of a degree
    std::int32_t gain = 0;      // tenths of a decibel
    std::int32_t zoomSpeedMax = 15;
    std::int32_t focus = 1024;  // 0..2048
    std::string type = "VB-H45";
  };

  struct Knobs {
    int controlStatus = 200;
    std::chrono::milliseconds controlDelay{0};
    std::string separator = "=";  // ":=" and "==" as some firmware writes them
    std::vector<std::string> extraLines{};  // written into every part: unknown keys, values that are no number
    std::set<std::string> leftOut{};        // keys not written
    std::optional<int> endAfterParts{};     // ends the stream after that many parts (0: right after the head)
    bool stall = false;                     // the head, then silence
  };

  FakeCanonCamera();
  ~FakeCanonCamera();
  FakeCanonCamera(const FakeCanonCamera&) = delete;
  FakeCanonCamera& operator=(const FakeCanonCamera&) = delete;

  std::string host() const;
  void setState(const RawState& state);
  RawState state() const;
  void setKnobs(Knobs knobs);
  // Stops serving; the port then refuses connections.
  void stop();

  std::vector<Request> requests() const;
  std::vector<Request> controlRequests() const;
  int streamsOpened() const;
  bool waitFor(const std::function<bool(const FakeCanonCamera&)>& condition, std::chrono::milliseconds limit) const;

 private:
  void serve(const net::test_support::ReceivedRequest& received, net::test_support::LoopbackTestServer::Connection& connection);
  void control(const Parameters& parameters);
  void stream(net::test_support::LoopbackTestServer::Connection& connection);
  std::string part();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  RawState state_;
  Knobs knobs_;
  int panDrive_ = 0;  // raw units per part, signed
  int tiltDrive_ = 0;
  std::vector<Request> requests_;
  int streamsOpened_ = 0;
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
  int port_ = 0;
};

}  // namespace tavo::testing
