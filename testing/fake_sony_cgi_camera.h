#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

// A Sony camera's HTTP CGI on 127.0.0.1: the "system" and "ptzf" inquiries answered from its state, and the
// "ptzf" commands (drives and absolute moves) that change it. It records every request and can be made to ask
// for Digest credentials, refuse, answer any status, stay silent or answer garbage.
class FakeSonyCgiCamera {
 public:
  // Raw camera units.
  struct RawState {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    std::int32_t zoom = 0;
    std::int32_t focus = 0;
  };

  struct Script {
    // Every request must carry a valid Digest answer; the first is always refused with a challenge.
    std::optional<std::pair<std::string, std::string>> digestUser{};
    std::optional<int> status{};        // answer every request with this status and an empty body
    bool silent = false;                // hold every request open without an answer
    std::optional<std::string> body{};  // answer every inquiry with this body
  };

  struct Request {
    std::string path;
    std::map<std::string, std::string> query;  // percent-decoded
    std::optional<std::string> authorization;
    std::optional<std::string> referer;
    int status = 0;
  };

  FakeSonyCgiCamera();
  ~FakeSonyCgiCamera();
  FakeSonyCgiCamera(const FakeSonyCgiCamera&) = delete;
  FakeSonyCgiCamera& operator=(const FakeSonyCgiCamera&) = delete;

  // "127.0.0.1:PORT"
  std::string host() const;

  void setModelName(std::string name);  // "BRC-X400" unless set
  void setScript(Script script);
  void setState(const RawState& state);
  RawState state() const;

  std::vector<Request> requests() const;
  void clearRequests();

  static constexpr const char* kRealm = "Sony Camera";
  static constexpr const char* kNonce = "4e6f6e63652d3132";
  static constexpr const char* kOpaque = "6f70617175652d31";

 private:
  void serve(const net::test_support::ReceivedRequest& received,
             net::test_support::LoopbackTestServer::Connection& connection);
  int authorise(const net::test_support::ReceivedRequest& received, const std::string& path);
  std::string answer(const std::string& path, const std::map<std::string, std::string>& query, int& status);

  mutable std::mutex mutex_;
  std::string modelName_ = "BRC-X400";
  Script script_;
  RawState state_;
  std::vector<Request> requests_;
  bool challenged_ = false;
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
};

}  // namespace tavo::testing
