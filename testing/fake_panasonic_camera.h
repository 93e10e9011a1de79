#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

// A Panasonic AW camera's HTTP CGI on 127.0.0.1:<free port>: GET /cgi-bin/aw_ptz and /cgi-bin/aw_cam with
// the query cmd (percent-decoded) then res, answered 200 text/plain from a raw state that position and drive
// commands change (at once, or over a set move time); other paths get 404, unknown commands "ER1:" + text.
// Knobs make it answer a command wrongly, with another status, late or not at all, and every request is
// recorded.
class FakePanasonicCamera {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string path;
    std::string rawQuery;
    std::optional<std::string> cmd;  // decoded
    std::optional<std::string> res;
    std::optional<std::string> accept;
    Clock::time_point at;
  };

  // How the camera answers one command (an exact text, or a prefix ending in "*"); unset fields keep the
  // normal behaviour.
  struct Override {
    std::optional<std::string> reply{};  // the body instead of the normal reply: a wrong echo, "ER1:...", CRLF
    int status = 200;
    std::chrono::milliseconds delay{0};  // before the answer; past 2 s a controller gives up
    bool silent = false;                 // holds the connection without a word until the fake stops
  };

  struct RawState {
    std::int32_t pan = 0x8000;
    std::int32_t tilt = 0x8000;
    std::int32_t zoom = 0x555;
    std::int32_t focus = 0;
    std::int32_t iris = 0;
    std::int32_t gain = 0x08;
    bool autoFocus = true;
    bool hanging = false;
  };

  FakePanasonicCamera();
  ~FakePanasonicCamera();
  FakePanasonicCamera(const FakePanasonicCamera&) = delete;
  FakePanasonicCamera& operator=(const FakePanasonicCamera&) = delete;

  // "127.0.0.1:<port>", the host text of a controller's settings.
  std::string host() const;
  int port() const { return port_; }

  void setModelId(std::string id);  // "AW-UE150" unless set
  void setState(const RawState& state);
  RawState state() const;
  // Position commands reach their target over this time (0: at once).
  void setMoveTime(std::chrono::milliseconds time);
  void setOverride(const std::string& command, Override override);
  void clearOverrides();
  // Stops serving; the port then refuses connections.
  void stop();

  std::vector<Request> requests() const;
  // The decoded cmd of every request so far, in arrival order.
  std::vector<std::string> commands() const;
  // Waits until `count` requests have arrived; false after `limit`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  void clearRequests();

 private:
  struct Motion {
    std::int32_t from = 0;
    std::int32_t to = 0;
    Clock::time_point start{};
    std::chrono::milliseconds time{0};
    std::int32_t at(Clock::time_point now) const;
  };

  void serve(const net::test_support::ReceivedRequest& received, net::test_support::LoopbackTestServer::Connection& connection);
  std::string answer(const std::string& cmd);
  std::optional<Override> overrideFor(const std::string& cmd) const;
  // Brings the raw state to where a move under way is now.
  void settle(Clock::time_point now);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::string modelId_ = "AW-UE150";
  RawState state_;
  std::chrono::milliseconds moveTime_{0};
  Motion pan_, tilt_, zoom_;
  bool moving_ = false;
  std::map<std::string, Override> overrides_;
  std::vector<Request> requests_;
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
  int port_ = 0;
};

}  // namespace tavo::testing
