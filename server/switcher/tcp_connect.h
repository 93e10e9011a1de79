#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

#include "switcher/switcher_io.h"

namespace tavo::switcher {

// Opens a TCP connection to a mixer's control port on the switcher I/O thread while the caller waits, at most
// `timeout` for resolving and connecting together. Throws UnknownHostError when the name does not resolve,
// SwitcherTimeoutError when nothing answers in time, SwitcherIoError when the connection is refused, and
// std::invalid_argument for a port outside 1 to 65535. The socket belongs to io's context.
boost::asio::ip::tcp::socket connectTcp(SwitcherIo& io, const std::string& host, int port,
                                        std::chrono::milliseconds timeout);

}  // namespace tavo::switcher
