/*
 * Keeps a loopback HTTP server whose handler, serve(), stores each request, passes it to the
 * optional callback, waits out the delay and then writes the reply. The stored requests sit behind
 * a mutex and the two settings are atomics, so a test can read and change them while requests are
 * being served. Batches are not parsed on arrival: events() works them out from the stored bodies
 * on each call.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing {

// The analytics service's batch interface on 127.0.0.1: answers every request with a settable status (200
// {"status":1} unless set), after a settable delay, and keeps what arrived.
class FakePostHog {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
  };

  explicit FakePostHog(std::uint16_t port = 0, std::function<void(const Request&)> record = {})
      : record_(std::move(record)),
        server_(std::make_unique<net::test_support::LoopbackTestServer>(
            [this](const net::test_support::ReceivedRequest& received,
                   net::test_support::LoopbackTestServer::Connection& connection) { serve(received, connection); },
            port)) {}

  // "http://127.0.0.1:PORT"
  std::string host() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  int port() const { return server_->port(); }

  void setStatus(int status) { status_ = status; }
  void setDelay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Every entry of every batch that arrived, in order, members in the order they were sent.
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> events;
    for (const auto& request : requests()) {
      // With exceptions off, a body that is not JSON parses to a discarded value, which is no
      // object and is skipped below.
      auto body = nlohmann::ordered_json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("batch")) continue;
      for (const auto& entry : body["batch"]) events.push_back(entry);
    }
    return events;
  }
  std::vector<nlohmann::ordered_json> events(const std::string& name) const {
    std::vector<nlohmann::ordered_json> named;
    for (auto& entry : events()) {
      // An entry without an "event" member counts as having the empty name.
      if (entry.value("event", "") == name) named.push_back(std::move(entry));
    }
    return named;
  }

 private:
  void serve(const net::test_support::ReceivedRequest& received,
             net::test_support::LoopbackTestServer::Connection& connection) {
    Request request{received.method, received.target, received.headers.get("Content-Type").value_or(""),
                    received.body};
    {
      std::lock_guard lock(mutex_);
      // Stored before the delay and the reply, so requests() shows a request whose client is still
      // waiting.
      requests_.push_back(request);
    }
    // mutex_ is free again here, so the callback may call requests() or events() without a
    // deadlock.
    if (record_) record_(request);
    if (int delay = delayMs_; delay > 0 && connection.waitForStop(std::chrono::milliseconds(delay))) return;
    // Read after the wait: a setStatus() during the delay still decides this reply.
    int status = status_;
    connection.write(net::test_support::httpResponse(status, {{"Content-Type", "application/json"}},
                                                     status == 200 ? R"({"status":1})" : ""));
  }

  std::function<void(const Request&)> record_;
  std::atomic<int> status_{200};
  std::atomic<int> delayMs_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  // Declared last, so it is built after the members serve() uses and destroyed before them.
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
};

}  // namespace tavo::testing
