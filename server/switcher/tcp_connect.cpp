/*
 * Turns an asynchronous resolve and connect into one blocking call. The caller posts the attempt
 * to the I/O thread and waits on a future, while a single timer covers both stages. The resolve or
 * connect handler fulfils the promise, and the caller then maps the outcome to an exception or
 * takes the socket.
 */
#include "switcher/tcp_connect.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <memory>
#include <stdexcept>

#include "switcher/switcher_errors.h"

namespace tavo::switcher {

namespace {
using boost::asio::ip::tcp;

// One attempt's state, shared by the handlers on the I/O thread.
struct Attempt {
  explicit Attempt(boost::asio::io_context& context) : resolver(context), socket(context), timer(context) {}
  tcp::resolver resolver;
  tcp::socket socket;
  boost::asio::steady_timer timer;
  bool timedOut = false;
  bool resolved = false;
  std::promise<boost::system::error_code> done;
};
}  // namespace

tcp::socket connectTcp(SwitcherIo& io, const std::string& host, int port, std::chrono::milliseconds timeout) {
  if (port < 1 || port > 65535) throw std::invalid_argument("Port out of range: " + std::to_string(port));
  // Shared because each handler holds a reference, which keeps the resolver, socket and timer
  // alive while an operation is pending.
  auto attempt = std::make_shared<Attempt>(io.context());
  auto result = attempt->done.get_future();
  boost::asio::post(io.context(), [attempt, host, port, timeout] {
    attempt->timer.expires_after(timeout);
    attempt->timer.async_wait([attempt](const boost::system::error_code& error) {
      if (error) return;  // cancelled: the attempt ended first
      attempt->timedOut = true;
      // The cancel is for an attempt still resolving, the close for one already connecting. The
      // promise is left to the interrupted operation's handler, since setting it twice would
      // throw.
      attempt->resolver.cancel();
      boost::system::error_code ignored;
      attempt->socket.close(ignored);
    });
    attempt->resolver.async_resolve(
        host, std::to_string(port),
        [attempt](const boost::system::error_code& error, const tcp::resolver::results_type& endpoints) {
          if (error) {
            attempt->timer.cancel();
            attempt->done.set_value(error);
            return;
          }
          attempt->resolved = true;
          boost::asio::async_connect(attempt->socket, endpoints,
                                     [attempt](const boost::system::error_code& error, const tcp::endpoint&) {
                                       attempt->timer.cancel();
                                       attempt->done.set_value(error);
                                     });
        });
  });
  // Must not be reached on the I/O thread, which would then wait for handlers only it can run. The
  // future also makes flags written before set_value visible here.
  auto error = result.get();
  auto where = host + ":" + std::to_string(port);
  // Tested first because an interrupted operation reports an error as well: a timeout while
  // connecting would otherwise surface as a plain SwitcherIoError.
  if (attempt->timedOut) throw SwitcherTimeoutError("No answer from " + where + " in time");
  if (error && !attempt->resolved) throw UnknownHostError("Cannot resolve " + host + ": " + error.message());
  if (error) throw SwitcherIoError("Cannot connect to " + where + ": " + error.message());
  // The explicit move is needed, as the socket is a member of the shared attempt and cannot be
  // copied.
  return std::move(attempt->socket);
}

}  // namespace tavo::switcher
