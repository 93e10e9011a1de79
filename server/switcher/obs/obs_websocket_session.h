#pragma once

// The state of one OBS socket, shared by the two units of OBSWebsocket: obs_websocket.cpp (opening, the protocol)
// and obs_websocket_io.cpp (reading, writing, closing), apart because Beast's WebSocket operations are too much
// for one unit.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <optional>
#include <string>

#include "runtime/future.h"
#include "switcher/obs/obs_websocket.h"

namespace tavo::switcher::obs {

struct OBSWebsocket::Session {
  Session(boost::asio::io_context& context, OBSProperties p, WebSocketAddress a)
      : resolver(context), ws(context), properties(std::move(p)), address(std::move(a)) {}
  // On the I/O thread only, apart from the atomics.
  boost::asio::ip::tcp::resolver resolver;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
  boost::beast::flat_buffer buffer;
  const OBSProperties properties;
  const WebSocketAddress address;
  runtime::Promise<void> identify;
  std::deque<std::string> writes;
  bool writing = false;
  bool ended = false;
  bool closeRequested = false;
  std::optional<runtime::Promise<void>> closeSent;
  std::atomic<bool> opened{false};
};

}  // namespace tavo::switcher::obs
