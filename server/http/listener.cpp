#include "http/listener.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <chrono>

#include "http/session.h"

namespace tavo::http {
namespace net = boost::asio;
using net::ip::tcp;

Listener::Listener(net::io_context& io, std::vector<net::io_context*> connectionIo, const tcp::endpoint& endpoint,
                   ServerContext& context, std::shared_ptr<net::ssl::context> tls)
    : connectionIo_(std::move(connectionIo)),
      acceptor_(io),
      retry_(acceptor_.get_executor()),
      context_(context),
      tls_(std::move(tls)) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
  acceptor_.non_blocking(true);
  port_ = acceptor_.local_endpoint().port();
}

void Listener::start() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
  });
}

void Listener::accept() {
  // Readiness, then every waiting connection at once: a burst empties the backlog in one pass instead of one
  // connection per round through the scheduler.
  acceptor_.async_wait(tcp::acceptor::wait_read,
                       boost::beast::bind_front_handler(&Listener::onReadable, shared_from_this()));
}

void Listener::onReadable(boost::beast::error_code error) {
  if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) return backOff(error);
  // Bounded, so that a stop or the other port gets its turn during an endless stream of connections.
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    // Connections are spread over the I/O threads in turn; each then stays on its thread.
    auto& io = *connectionIo_[nextIo_++ % connectionIo_.size()];
    Socket socket(io);
    acceptor_.accept(socket, error);
    if (error == net::error::would_block || error == net::error::try_again) break;
    if (error == net::error::connection_aborted) continue;  // the client gave up while it waited
    if (error) return backOff(error);
    startSession(std::move(socket));
  }
  accept();
}

void Listener::startSession(Socket socket) {
  if (failures_ > 0) {
    context_.logger.warn("Accepting connections works again after %llu failures",
                         static_cast<unsigned long long>(failures_));
    failures_ = 0;
    pause_ = std::chrono::milliseconds(0);
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (tls_) {
    std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls_), context_)->start();
  } else {
    std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), context_)->start();
  }
}

void Listener::backOff(const boost::beast::error_code& error) {
  // Out of descriptors and the like: the error passes once connections close, so accepting resumes after a pause
  // instead of spinning on the same error.
  if (failures_++ == 0) {
    context_.logger.warn("Accepting a connection failed: %s; retrying with pauses until it works again",
                         error.message());
  }
  pause_ = std::clamp(pause_ * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  retry_.expires_after(pause_);
  retry_.async_wait([self = shared_from_this()](boost::beast::error_code waited) {
    if (waited == net::error::operation_aborted || !self->acceptor_.is_open()) return;
    self->accept();
  });
}

}  // namespace tavo::http
