#pragma once

// What the loopback clients of the tests are built on, for a test that drives a socket of its own: Asio, Beast's
// streams and a bounded run of an io_context.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>

#include "http/test_client.h"

namespace tavo::http::testing {

namespace net = boost::asio;

// Runs the io_context until `done` or the time runs out; then cancels what is pending. True when done in time.
inline bool runUntil(net::io_context& io, const bool& done, std::chrono::milliseconds timeout,
                     const std::function<void()>& cancel) {
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    io.run_one_for(deadline - std::chrono::steady_clock::now());
  }
  if (done) return true;
  cancel();
  io.restart();
  io.run_for(1s);
  return false;
}

}  // namespace tavo::http::testing
